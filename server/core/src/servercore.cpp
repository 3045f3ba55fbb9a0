/*
 * Maps database numbers to open files, creates the sessions that use them, and runs upkeep over
 * all files. Files are matched by absolute path, so numbers set to the same path share one
 * DatabaseFile and upkeep visits it once. It also counts failed administrator logins per name and
 * supplies the clock the sessions use.
 */
#include "bsrv/servercore.h"

#include <QFileInfo>
#include <algorithm>

#include "bsrv/session.h"
#include "bsrv/snapshotschedule.h"
#include "databasefile.h"

namespace bsrv {

ServerCore::ServerCore(const QString& mainDatabase, CoreOptions options) : m_options(std::move(options)) {
    m_main = openFile(mainDatabase);
}

ServerCore::~ServerCore() = default;

std::shared_ptr<DatabaseFile> ServerCore::openFile(const QString& path) {
    const QString canonical = QFileInfo(path).absoluteFilePath();
    // m_main is still null when the constructor makes the first call.
    if (m_main && QFileInfo(m_main->path()).absoluteFilePath() == canonical) return m_main;
    for (const auto& f : std::as_const(m_numbered))
        if (QFileInfo(f->path()).absoluteFilePath() == canonical) return f;
    return std::make_shared<DatabaseFile>(path, m_options);
}

void ServerCore::setDatabase(int number, const QString& path) {
    std::shared_ptr<DatabaseFile> f = openFile(path);
    std::lock_guard lock(m_mutex);
    m_numbered.insert(number, f);
}

QString ServerCore::databasePath(int number) const {
    return file(number)->path();
}

std::shared_ptr<DatabaseFile> ServerCore::file(int number) const {
    std::lock_guard lock(m_mutex);
    // A number that was never set falls back to the main database.
    return m_numbered.value(number, m_main);
}

std::unique_ptr<Session> ServerCore::openSession(const QString& user) {
    return std::make_unique<Session>(*this, user);
}

std::unique_ptr<Session> ServerCore::openRemoteSession(const QString& user, const QString& workstation) {
    return std::make_unique<Session>(*this, user, SessionAccess::Remote, workstation);
}

std::chrono::milliseconds ServerCore::administratorDelay(const QString& name) const {
    std::lock_guard lock(m_mutex);
    const int failures = m_administratorFailures.value(name, 0);
    if (failures == 0) return std::chrono::milliseconds(0);
    // Doubles with each failure and stops growing at the sixth: 250 ms after one, 500 after two,
    // 8000 from six on.
    return std::chrono::milliseconds(250 << std::min(failures - 1, 5));
}

void ServerCore::administratorChecked(const QString& name, bool accepted) {
    std::lock_guard lock(m_mutex);
    // Success clears the count. Once 10000 names are held no new one is added, which bounds the
    // memory, while names already held go on counting.
    if (accepted)
        m_administratorFailures.remove(name);
    else if (m_administratorFailures.size() < 10000 || m_administratorFailures.contains(name))
        ++m_administratorFailures[name];
}

QDateTime ServerCore::now() const {
    const QDateTime t = m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
    // Drops the milliseconds, since stored times end at whole seconds.
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
}

std::vector<std::shared_ptr<DatabaseFile>> ServerCore::distinctFiles() const {
    std::vector<std::shared_ptr<DatabaseFile>> files{m_main};
    std::lock_guard lock(m_mutex);
    for (const auto& f : std::as_const(m_numbered))
        if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
    return files;
}

void ServerCore::takeMonthlySnapshot(const QDateTime& at) {
    // distinctFiles returns a copy, so the mutex is not held during the file work and the shared
    // pointers keep the files alive.
    for (const auto& f : distinctFiles()) f->takeMonthlySnapshot(at);
}

int ServerCore::refreshStatistics() {
    int n = 0;
    for (const auto& f : distinctFiles()) n += f->refreshStatistics() ? 1 : 0;
    return n;
}

int ServerCore::catchUpMonthlySnapshot(const QDateTime& now) {
    // Worked out once, so every file is checked against the same due time.
    const QDateTime due = SnapshotSchedule::latestAtOrBefore(now);
    int n = 0;
    for (const auto& f : distinctFiles()) n += f->catchUpMonthlySnapshot(due) ? 1 : 0;
    return n;
}

}  // namespace bsrv
