#pragma once
// The one way a message box reaches the user. Normally a real QMessageBox over the active
// window; tests and the automation runner queue answers instead, read the log of what was
// shown, and switch on strict mode so that an unexpected box is answered with its default
// and reported rather than left waiting for a click that never comes.

#include <platform/balance_services_export.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform {

class BALANCE_SERVICES_EXPORT MessageService {
public:
    enum class Icon { Information, Warning, Error, Question };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Button { None, Ok, Cancel, Yes, No };

    // How the answer of a message came about.
    enum class Source {
        Shown,       // a real box, answered by the user
        Queued,      // a queued answer
        Unanswered,  // strict mode, or no widget application: the default was taken, a failure
    };

    struct Record {
        QString text;
        QString caption;
        Icon icon = Icon::Information;
        Buttons buttons = Buttons::Ok;
        Button defaultButton = Button::None;  // as effectively used, never None
        Button answer = Button::None;
        Source source = Source::Shown;
    };

    using FailureHandler = std::function<void(const Record& message, const QString& reason)>;

    // The installed service; a plain one is created on first use.
    static MessageService& instance();
    // Replaces the installed service (nullptr installs a fresh plain one): queue, log,
    // strict mode and failures start empty.
    static void install(std::unique_ptr<MessageService> service);
    static void reset() { install(nullptr); }

    MessageService();
    virtual ~MessageService();
    MessageService(const MessageService&) = delete;
    MessageService& operator=(const MessageService&) = delete;

    // Shows one message and returns the pressed button. With no default button given, the
    // cautious one is the default: Cancel where there is one, No for Yes+No, else OK.
    Button show(const QString& text, const QString& caption, Icon icon, Buttons buttons = Buttons::Ok,
                Button defaultButton = Button::None);

    void information(const QString& text, const QString& caption);
    void warning(const QString& text, const QString& caption);
    void error(const QString& text, const QString& caption);
    // OK and Cancel, Cancel the default; true when OK was pressed.
    bool confirm(const QString& text, const QString& caption);

    // Answers for the next boxes, first queued first used. An answer that is not one of the
    // box's buttons is a failure; the box then takes its default.
    void queueAnswer(Button answer);
    qsizetype pendingAnswers() const;
    void clearAnswers();

    const QList<Record>& log() const;
    void clearLog();

    void setStrict(bool strict);
    bool isStrict() const;

    // Failures: boxes that appeared in strict mode with no queued answer, answers that did not
    // fit their box, boxes that could not be shown at all.
    bool failed() const;
    QStringList failures() const;
    void clearFailures();
    void setFailureHandler(FailureHandler handler);

    static Button effectiveDefault(Buttons buttons, Button requested);
    static bool offers(Buttons buttons, Button button);

protected:
    // Shows a real box and waits for the user. Overridable for other front ends.
    virtual Button present(const Record& message);

private:
    void fail(const Record& message, const QString& reason);

    QList<Button> m_answers;
    QList<Record> m_log;
    QStringList m_failures;
    FailureHandler m_failureHandler;
    bool m_strict = false;
};

}  // namespace platform
