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

class HostMainWindow;
class HostSession;

class ScriptRunner : public QObject {
    Q_OBJECT
public:
    ScriptRunner(HostMainWindow* window, HostSession* session, QObject* parent = nullptr);

    // False with the reason in error() when the file cannot be read or a line not split.
    bool loadFile(const QString& file);
    void loadText(const QString& text, const QString& name = QStringLiteral("script"));
    // Starts from the event loop; calls QCoreApplication::exit with the result at the end.
    void start();
    // For when the event loop ended before the script did (something quit the program): a
    // pass only when every line ran, else exit code 1 naming the first line that never ran.
    void concludeAfterExit();

    int exitCode() const { return m_exitCode; }
    bool finished() const { return m_finished; }
    QString error() const { return m_error; }

private:
    void runLine(int index);
    void endOfScript();
    void finish(int code, const QString& message);
    void run(const ScriptLine& line);
    void checkMessageFailures();

    HostMainWindow* m_window;
    HostSession* m_session;
    QString m_name;
    QList<ScriptLine> m_lines;
    StepSequencer m_sequencer;
    QList<int> m_runningLines;  // indexes of the lines running now, outermost first
    int m_steps = 0;
    qsizetype m_messagesSeen = 0;
    QString m_pendingFailure;
    bool m_finished = false;
    int m_exitCode = 0;
    QString m_error;
};
