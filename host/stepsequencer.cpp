#include "stepsequencer.h"

#include <QApplication>
#include <QWidget>

namespace {
// How often a running step is looked at to see whether it waits in a dialog it opened.
constexpr int kPollMs = 10;
}  // namespace

StepSequencer::StepSequencer(QObject* parent) : QObject(parent) {
    // Single shot, started afresh each time: a timer is never delivered again while its own
    // timeout is being handled, and the steps run inside that handler.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StepSequencer::tick);
}

void StepSequencer::start(int count, std::function<void(int)> run, std::function<void()> done) {
    m_count = count;
    m_next = 0;
    m_run = std::move(run);
    m_done = std::move(done);
    m_stopped = false;
    m_timer.start(0);
}

void StepSequencer::stop() {
    m_stopped = true;
    m_timer.stop();
}

bool StepSequencer::mayStart() const {
    if (m_modalAtStart.isEmpty()) return true;
    // The innermost step waits in a dialog of its own when a modal widget is active that was
    // not active when it started. Anything else is the step's own event processing.
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != m_modalAtStart.last().data();
}

void StepSequencer::arm() {
    if (!m_stopped) m_timer.start(mayStart() ? 0 : kPollMs);
}

void StepSequencer::tick() {
    if (m_stopped) return;
    if (!mayStart()) {
        m_timer.start(kPollMs);
        return;
    }
    if (m_next >= m_count) {
        m_stopped = true;
        if (m_done) m_done();
        return;
    }
    const int index = m_next++;
    m_modalAtStart.append(QApplication::activeModalWidget());
    // Watches the step while it runs: a modal loop it enters delivers this timer.
    m_timer.start(kPollMs);
    // run() reports its own failures; this only keeps the bookkeeping right if it does not.
    struct Finished {
        StepSequencer* self;
        ~Finished() {
            self->m_modalAtStart.removeLast();
            self->arm();
        }
    } finished{this};
    m_run(index);
}
