#pragma once
// The server's own backups: every day at a set time an online copy of each database file it
// serves goes into a folder (balance-db backup's copy: consistent while clients work, verified),
// named FILE-YYYYMMDD-HHMMSS.db; beyond `keep` copies of a file the oldest go.
//
//   [backup]
//   time=02:30          ; HH:MM or HH:MM:SS, local time; without it no scheduled backups
//   folder=/var/lib/balance/backups
//   keep=7
//
// The copy runs on a thread of its own; a stop of the server abandons one that is running (its
// partial file removed) and waits for the thread.

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

struct BackupSettings {
    QTime time;  // invalid: no scheduled backups
    QString folder;
    int keep = 7;

    // Reads [backup]; throws std::runtime_error naming a setting it cannot use.
    static BackupSettings load(const QString& iniPath);
};

class BackupScheduler : public QObject {
    Q_OBJECT
public:
    BackupScheduler(BackupSettings settings, QStringList databases, std::function<QDateTime()> clock,
                    QObject* parent = nullptr);
    ~BackupScheduler() override;

    void start();
    // Abandons a running copy and waits for it.
    void stop();

    // The first time of day `time` after `now`.
    static QDateTime nextAfter(const QDateTime& now, const QTime& time);
    // The copies of `database` in `folder`, oldest first.
    static QStringList copiesOf(const QString& folder, const QString& database);

private:
    void arm();
    void fire();
    void run(QString stamp);

    BackupSettings m_settings;
    QStringList m_databases;
    std::function<QDateTime()> m_clock;
    QTimer m_timer;
    QDateTime m_due;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
};
