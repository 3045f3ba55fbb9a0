#pragma once
// Turns SIGTERM and SIGINT into a Qt signal on the main thread (self-pipe), so
// shutdown runs as ordinary code rather than inside a signal handler.

#include <QObject>

class QSocketNotifier;

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void terminateRequested(int signalNumber);

private:
    static void handler(int signalNumber);
    QSocketNotifier* m_notifier = nullptr;
};
