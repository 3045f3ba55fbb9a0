#pragma once
// Runs the steps of a script one after another from the event loop: a step starts only when
// the one before it has returned. A step that processes events itself (a wait, a progress
// window) therefore never runs the following steps inside it. The one exception is a step
// that opens a modal dialog and waits in its loop: the following steps must drive that
// dialog, so they run inside its loop - but only while that step's own new modal dialog is
// the active one. When a step inside the dialog closes it, the step that opened it finishes
// before anything else starts.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;

class StepSequencer : public QObject {
    Q_OBJECT
public:
    explicit StepSequencer(QObject* parent = nullptr);

    // Runs run(0) … run(count - 1) from the event loop, then calls done() once.
    void start(int count, std::function<void(int)> run, std::function<void()> done);
    // No further step starts and done() is not called; running steps finish as they do.
    void stop();

    bool stopped() const { return m_stopped; }
    // Steps started so far.
    int started() const { return m_next; }
    // Steps running now: more than one while later steps run inside a step's modal dialog.
    int running() const { return int(m_modalAtStart.size()); }
    // Every step has started and returned.
    bool complete() const { return m_next >= m_count && m_modalAtStart.isEmpty(); }

private:
    // True when the next step may start now.
    bool mayStart() const;
    void arm();
    void tick();

    QTimer m_timer;
    // Per running step, innermost last: the modal widget that was active when it started.
    QList<QPointer<QWidget>> m_modalAtStart;
    std::function<void(int)> m_run;
    std::function<void()> m_done;
    int m_count = 0;
    int m_next = 0;
    bool m_stopped = true;
};
