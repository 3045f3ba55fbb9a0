#pragma once
// Runs an automation script against the host (see docs/automation.md). Steps run strictly
// one after another (StepSequencer); only a step that waits in a modal dialog it opened lets
// the following lines run inside that dialog, which is how a script drives the dialogs the
// module shows. Message boxes are answered only from queued answers; one that appears
// without an answer fails the script with its text. The script passes only when every line
// ran and held.

#include "scriptline.h"
#include "stepsequencer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class HostMainWindow;
class HostSession;

class ScriptRunner : public QObject {
    Q_OBJECT
public:
    ScriptRunner(HostMainWindow* window, HostSession* session, QObject* parent = nullptr);
    ~ScriptRunner() override;

    // False with the reason in error() when the file cannot be read, a line not split, or a
    // line names no command or has the wrong number of words.
    bool loadFile(const QString& file);
    bool loadText(const QString& text, const QString& name = QStringLiteral("script"));
    // Starts from the event loop; calls QCoreApplication::exit with the result at the end.
    void start();
    // For when the event loop ended before the script did (something quit the program with
    // `code`): a pass when every line ran, or when the last line is expect-exit and the
    // program ended after every line before it with the expected code; else exit code 1
    // naming the first line that never ran.
    void concludeAfterExit(int code);

    int exitCode() const { return m_exitCode; }
    bool finished() const { return m_finished; }
    QString error() const { return m_error; }
    // What the end of the script printed: the pass line or the failing line with its reason.
    QString report() const { return m_report; }

private:
    void runLine(int index);
    void endOfScript();
    void finish(int code, const QString& message);
    void run(const ScriptLine& line);
    void checkMessageFailures();
    void expectExitNow();
    QString where(int index) const;

    HostMainWindow* m_window;
    HostSession* m_session;
    QString m_name;
    QList<ScriptLine> m_lines;
    StepSequencer m_sequencer;
    QList<int> m_runningLines;  // indexes of the lines running now, outermost first
    int m_steps = 0;
    qsizetype m_messagesSeen = 0;
    QStringList m_urls;  // addresses the program asked the desktop to open
    qsizetype m_urlsSeen = 0;
    bool m_expectsExit = false;  // the last line is expect-exit
    bool m_exitSeen = false;     // the program ended while expect-exit waited for it
    bool m_hookInstalled = false;
    QString m_pendingFailure;
    bool m_finished = false;
    int m_exitCode = 0;
    QString m_error;
    QString m_report;
};
