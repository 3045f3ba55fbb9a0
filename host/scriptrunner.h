#pragma once
// Runs an automation script against the host (see docs/automation.md). Each step runs from
// the event loop, and the next one is scheduled before a step starts, so steps keep running
// while a step waits in a modal dialog's loop: that is how a script drives the dialogs the
// module shows. Message boxes are answered only from queued answers; one that appears
// without an answer fails the script with its text.

#include "scriptline.h"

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

    int exitCode() const { return m_exitCode; }
    bool finished() const { return m_finished; }
    QString error() const { return m_error; }

private:
    void step();
    void finish(int code, const QString& message);
    void run(const ScriptLine& line);
    void checkMessageFailures();

    HostMainWindow* m_window;
    HostSession* m_session;
    QString m_name;
    QList<ScriptLine> m_lines;
    qsizetype m_next = 0;
    int m_steps = 0;
    qsizetype m_messagesSeen = 0;
    QString m_pendingFailure;
    bool m_finished = false;
    int m_exitCode = 0;
    QString m_error;
};
