/*
 * Answers a question put to the user, either through a real message box or without one, and keeps
 * a record of the outcome. Callers share one process-wide service through instance(), and its
 * shorthand calls all go through show(). That method uses a queued answer first, then settles for
 * the default button when strict or when no box can be shown, and otherwise lets present() run a
 * QMessageBox. Each path ends in a logged record; those without a usable answer also go to fail(),
 * which keeps a text and calls the handler.
 */
#include <platform/messageservice.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QWidget>

namespace platform {

namespace {

// Holds null until instance() or install() fills it; being a function-local static, it is built on
// the first call.
std::unique_ptr<MessageService>& slot() {
    static std::unique_ptr<MessageService> service;
    return service;
}

QString buttonName(MessageService::Button button) {
    switch (button) {
    case MessageService::Button::None:
        return QStringLiteral("None");
    case MessageService::Button::Ok:
        return QStringLiteral("Ok");
    case MessageService::Button::Cancel:
        return QStringLiteral("Cancel");
    case MessageService::Button::Yes:
        return QStringLiteral("Yes");
    case MessageService::Button::No:
        return QStringLiteral("No");
    }
    return QString();
}

QMessageBox::StandardButton toQt(MessageService::Button button) {
    switch (button) {
    case MessageService::Button::Ok:
        return QMessageBox::Ok;
    case MessageService::Button::Cancel:
        return QMessageBox::Cancel;
    case MessageService::Button::Yes:
        return QMessageBox::Yes;
    case MessageService::Button::No:
        return QMessageBox::No;
    case MessageService::Button::None:
        break;
    }
    return QMessageBox::NoButton;
}

// Must list the same buttons as offers() for each set, because show() replaces a clicked button
// that offers() rejects.
QMessageBox::StandardButtons toQt(MessageService::Buttons buttons) {
    switch (buttons) {
    case MessageService::Buttons::Ok:
        return QMessageBox::Ok;
    case MessageService::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageService::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageService::Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon toQt(MessageService::Icon icon) {
    switch (icon) {
    case MessageService::Icon::Information:
        return QMessageBox::Information;
    case MessageService::Icon::Warning:
        return QMessageBox::Warning;
    case MessageService::Icon::Error:
        return QMessageBox::Critical;
    case MessageService::Icon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Anything but the four known buttons, NoButton included, becomes None. No set offers None, so
// show() then turns it into closedAnswer().
MessageService::Button fromQt(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return MessageService::Button::Ok;
    case QMessageBox::Cancel:
        return MessageService::Button::Cancel;
    case QMessageBox::Yes:
        return MessageService::Button::Yes;
    case QMessageBox::No:
        return MessageService::Button::No;
    default:
        break;
    }
    return MessageService::Button::None;
}

// A box closed without a button (window closed, Esc without an escape button) counts as the
// most cautious answer it offers.
MessageService::Button closedAnswer(MessageService::Buttons buttons) {
    // Each result belongs to its own set, which effectiveDefault() relies on: YesNo has no Cancel
    // and so gives No, and a box with Ok alone can give only Ok.
    switch (buttons) {
    case MessageService::Buttons::Ok:
        return MessageService::Button::Ok;
    case MessageService::Buttons::YesNo:
        return MessageService::Button::No;
    case MessageService::Buttons::OkCancel:
    case MessageService::Buttons::YesNoCancel:
        return MessageService::Button::Cancel;
    }
    return MessageService::Button::Cancel;
}

}  // namespace

MessageService& MessageService::instance() {
    auto& service = slot();
    if (!service) service = std::make_unique<MessageService>();
    return *service;
}

// Null puts a fresh standard service in place, so the slot is never left empty here. The previous
// service is destroyed, which ends the life of references obtained earlier from instance().
void MessageService::install(std::unique_ptr<MessageService> service) {
    slot() = service ? std::move(service) : std::make_unique<MessageService>();
}

MessageService::MessageService() = default;
MessageService::~MessageService() = default;

bool MessageService::offers(Buttons buttons, Button button) {
    switch (buttons) {
    case Buttons::Ok:
        return button == Button::Ok;
    case Buttons::OkCancel:
        return button == Button::Ok || button == Button::Cancel;
    case Buttons::YesNo:
        return button == Button::Yes || button == Button::No;
    case Buttons::YesNoCancel:
        return button == Button::Yes || button == Button::No || button == Button::Cancel;
    }
    return false;
}

// Keeps the requested button if the set has it. For example, Cancel requested for YesNo becomes
// No, and None requested for OkCancel becomes Cancel.
MessageService::Button MessageService::effectiveDefault(Buttons buttons, Button requested) {
    if (offers(buttons, requested)) return requested;
    return closedAnswer(buttons);
}

MessageService::Button MessageService::show(const QString& text, const QString& caption, Icon icon, Buttons buttons,
                                            Button defaultButton) {
    Record record;
    record.text = text;
    record.caption = caption;
    record.icon = icon;
    record.buttons = buttons;
    record.defaultButton = effectiveDefault(buttons, defaultButton);

    // The queue comes before the strict check, so strict mode objects only once the queue is
    // empty. The application check must precede the thread check, which dereferences the
    // application instance.
    if (!m_answers.isEmpty()) {
        // The answer is used up even if it does not fit: a queued Yes for an OkCancel box with
        // default Ok is removed, Ok is returned and a failure is noted.
        const Button queued = m_answers.takeFirst();
        record.source = Source::Queued;
        if (offers(buttons, queued)) {
            record.answer = queued;
        } else {
            record.answer = record.defaultButton;
            fail(record, QStringLiteral("queued answer %1 is not a button of this box").arg(buttonName(queued)));
        }
    } else if (m_strict) {
        record.source = Source::Unanswered;
        record.answer = record.defaultButton;
        fail(record, QStringLiteral("message box without a queued answer"));
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // A console program cannot show a box; waiting would hang it.
        record.source = Source::Unanswered;
        // Set before fail(), so the handler receives a record that already carries its answer.
        record.answer = record.defaultButton;
        fail(record, QStringLiteral("no widget application to show the message box"));
    } else if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // Widgets exist only on the user-interface thread.
        record.source = Source::Unanswered;
        record.answer = record.defaultButton;
        fail(record, QStringLiteral("message box requested outside the user-interface thread"));
    } else {
        record.source = Source::Shown;
        record.answer = present(record);
        // present() may yield None or a button outside the set; callers still get one that the box
        // offers.
        if (!offers(buttons, record.answer)) record.answer = closedAnswer(buttons);
    }
    // Appended last, after any failure handler has run, so a handler reading log() does not find
    // this message there yet.
    m_log.append(record);
    return record.answer;
}

void MessageService::information(const QString& text, const QString& caption) {
    show(text, caption, Icon::Information);
}

void MessageService::warning(const QString& text, const QString& caption) {
    show(text, caption, Icon::Warning);
}

void MessageService::error(const QString& text, const QString& caption) {
    show(text, caption, Icon::Error);
}

// Cancel is the default, so a strict, console or wrong-thread call returns false and never counts
// as consent.
bool MessageService::confirm(const QString& text, const QString& caption) {
    return show(text, caption, Icon::Question, Buttons::OkCancel, Button::Cancel) == Button::Ok;
}

// Runs the box modally: exec() blocks in its own event loop until the box closes. The active
// window becomes the parent; with none active, the box has no parent.
MessageService::Button MessageService::present(const Record& message) {
    QMessageBox box(toQt(message.icon), message.caption, message.text, toQt(message.buttons),
                    QApplication::activeWindow());
    box.setDefaultButton(toQt(message.defaultButton));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked) return closedAnswer(message.buttons);
    return fromQt(box.standardButton(clicked));
}

// Answers are served first in, first out, one for each show() call; whether one fits is checked
// only when it is taken.
void MessageService::queueAnswer(Button answer) {
    m_answers.append(answer);
}

qsizetype MessageService::pendingAnswers() const {
    return m_answers.size();
}

void MessageService::clearAnswers() {
    m_answers.clear();
}

// Refers to the live list, so later show() and clearLog() calls change what the caller sees.
const QList<MessageService::Record>& MessageService::log() const {
    return m_log;
}

void MessageService::clearLog() {
    m_log.clear();
}

void MessageService::setStrict(bool strict) {
    m_strict = strict;
}

bool MessageService::isStrict() const {
    return m_strict;
}

bool MessageService::failed() const {
    return !m_failures.isEmpty();
}

QStringList MessageService::failures() const {
    return m_failures;
}

// Empties the failure texts only, which makes failed() false again; the log and the queued answers
// stay.
void MessageService::clearFailures() {
    m_failures.clear();
}

void MessageService::setFailureHandler(FailureHandler handler) {
    m_failureHandler = std::move(handler);
}

// Stores the text before calling the handler, so failures() already includes it there. Caption
// "Save" and text "Overwrite?" give "reason: [Save] Overwrite?".
void MessageService::fail(const Record& message, const QString& reason) {
    m_failures.append(reason % QStringLiteral(": [") % message.caption % QStringLiteral("] ") % message.text);
    if (m_failureHandler) m_failureHandler(message, reason);
}

}  // namespace platform
