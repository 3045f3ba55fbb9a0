/*
 * Copies the configured databases once a day and prunes the older copies. start() works out the
 * first due time and arm() sets a single-shot timer; fire() arms it again when it is early,
 * otherwise starts run() on a worker thread and moves the due time on. Timer side and worker share
 * two changing values, m_running and m_stop, both atomic; the settings and the list of databases
 * stay as constructed, so the worker reads them without a lock.
 */
#include "backupscheduler.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <stdexcept>

#include "badmin/databasebackup.h"

Q_LOGGING_CATEGORY(lcBackup, "balance.backup")

BackupSettings BackupSettings::load(const QString& iniPath) {
    BackupSettings settings;
    if (iniPath.isEmpty()) return settings;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("backup"));
    // The time key alone switches backups on: without it the defaults go back with an invalid
    // time, and folder and keep are not looked at.
    if (!ini.contains(QStringLiteral("time"))) return settings;
    const QString time = ini.value(QStringLiteral("time")).toString().trimmed();
    // Two colons choose the form with seconds: "02:30" is read as HH:mm, "02:30:15" as HH:mm:ss.
    // Text that does not fit gives an invalid time, refused below.
    settings.time = QTime::fromString(
        time, time.count(QLatin1Char(':')) == 2 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    if (!settings.time.isValid())
        throw std::runtime_error("configuration: backup/time must be a time of day HH:MM or HH:MM:SS");
    settings.folder = ini.value(QStringLiteral("folder")).toString().trimmed();
    if (settings.folder.isEmpty() || QDir::isRelativePath(settings.folder))
        throw std::runtime_error("configuration: backup/folder must be an absolute folder for the backups");
    // Starts as true so that a missing keep passes the check with its default; toInt sets it to
    // false for text that is no number.
    bool ok = true;
    if (ini.contains(QStringLiteral("keep")))
        settings.keep = ini.value(QStringLiteral("keep")).toString().trimmed().toInt(&ok);
    if (!ok || settings.keep < 1 || settings.keep > 3650)
        throw std::runtime_error("configuration: backup/keep must be a number from 1 to 3650");
    if (!QDir().mkpath(settings.folder))
        throw std::runtime_error("configuration: backup/folder " + settings.folder.toStdString() +
                                 " cannot be created");
    QFile::setPermissions(settings.folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return settings;
}

BackupScheduler::BackupScheduler(BackupSettings settings, QStringList databases, std::function<QDateTime()> clock,
                                 QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_databases(std::move(databases)), m_clock(std::move(clock)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &BackupScheduler::fire);
}

BackupScheduler::~BackupScheduler() {
    stop();
}

// A time equal to now counts as past: with 02:30 set, 02:29 gives today and 02:30 exactly gives
// tomorrow. So the run fire() has just started is not due a second time.
QDateTime BackupScheduler::nextAfter(const QDateTime& now, const QTime& time) {
    QDateTime due(now.date(), time);
    if (due <= now) due = QDateTime(now.date().addDays(1), time);
    return due;
}

// The wildcard alone would also take the copies of a database whose name merely begins alike: for
// "main" it matches "main-old-20240101-023000.db", which the anchored expression rejects. The
// stamp has a fixed width with the year first, so order by name is order by time.
QStringList BackupScheduler::copiesOf(const QString& folder, const QString& database) {
    const QString stem = QFileInfo(database).completeBaseName();
    const QRegularExpression name(QLatin1Char('^') + QRegularExpression::escape(stem) +
                                  QStringLiteral("-\\d{8}-\\d{6}\\.db$"));
    QStringList copies;
    for (const QString& f : QDir(folder).entryList({stem + QStringLiteral("-*.db")}, QDir::Files, QDir::Name))
        if (name.match(f).hasMatch()) copies << f;
    return copies;
}

void BackupScheduler::start() {
    if (!m_settings.time.isValid()) return;
    m_due = nextAfter(m_clock(), m_settings.time);
    qCInfo(lcBackup, "next backup at %s into %s", qPrintable(m_due.toString(Qt::ISODate)),
           qPrintable(m_settings.folder));
    arm();
}

// The timer goes first so that no new run begins, and the flag is set before the join so that a
// running copy can see it. The join is needed because run() uses members of this object. A second
// call, as from the destructor, finds nothing left to join.
void BackupScheduler::stop() {
    m_timer.stop();
    m_stop = true;
    if (m_worker.joinable()) m_worker.join();
}

void BackupScheduler::arm() {
    // Long waits go in steps of an hour, so a clock set forward or back is noticed.
    const qint64 ms = m_clock().msecsTo(m_due);
    // A due time already past gives 0 and fires at once. A wait of five hours is cut to 3,600,000
    // ms, after which fire() finds itself early and arms again.
    m_timer.start(int(std::clamp<qint64>(ms, 0, 3600 * 1000)));
}

void BackupScheduler::fire() {
    const QDateTime now = m_clock();
    if (now < m_due) {
        arm();
        return;
    }
    if (m_running) {
        qCWarning(lcBackup, "the backup due at %s is skipped: the last one is still running",
                  qPrintable(m_due.toString(Qt::ISODate)));
    } else {
        // A thread that has finished stays joinable until joined, and assigning over a joinable
        // std::thread ends the process.
        if (m_worker.joinable()) m_worker.join();
        // Set before the thread exists: set afterwards, it could overwrite the false of a run that
        // finished quickly, and later backups would be skipped.
        m_running = true;
        m_worker = std::thread(&BackupScheduler::run, this, now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    }
    // Counted from now and not from the old due time, so several missed days lead to one backup,
    // not one for each day.
    m_due = nextAfter(now, m_settings.time);
    arm();
}

void BackupScheduler::run(QString stamp) {
    for (const QString& database : m_databases) {
        if (m_stop) break;
        const QString target =
            QDir(m_settings.folder)
                .filePath(QFileInfo(database).completeBaseName() + QLatin1Char('-') + stamp + QStringLiteral(".db"));
        badmin::BackupOptions options;
        options.stop = &m_stop;
        try {
            const badmin::BackupResult r =
                badmin::backupDatabase(database.toStdString(), target.toStdString(), options);
            qCInfo(lcBackup, "backup of %s written to %s: %lld details, %lld bytes, verify ok", qPrintable(database),
                   qPrintable(target), static_cast<long long>(r.details), static_cast<long long>(r.bytes));
        } catch (const std::exception& e) {
            // A failed database skips its pruning, so old copies are not used up while no new ones
            // arrive; the remaining databases still get their turn.
            qCWarning(lcBackup, "backup of %s failed: %s", qPrintable(database), e.what());
            continue;
        }
        QStringList copies = copiesOf(m_settings.folder, database);
        // With keep at 7 and nine copies present, the first two names go. takeFirst shortens the
        // list even when the removal fails, so the loop ends, and the file is counted again after
        // the next backup.
        while (copies.size() > m_settings.keep) {
            const QString old = copies.takeFirst();
            if (QDir(m_settings.folder).remove(old)) qCInfo(lcBackup, "removed the old backup %s", qPrintable(old));
        }
    }
    m_running = false;
}
