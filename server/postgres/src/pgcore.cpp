/*
 * Keeps one main database and others filed under numbers, and opens sessions that work on them.
 * reading() and writing() turn a number into a database under m_mutex, falling back to the main
 * one for an unknown number. The same mutex covers the counts of failed administrator checks, from
 * which administratorDelay() derives a growing wait.
 */
#include <QLoggingCategory>
#include <algorithm>
#include <stdexcept>

#include "bpg/pgcore.h"
#include "pgdatabase.h"
#include "pglogin.h"

namespace bpg {

bool isConnectionString(const QString& database) {
    return database.startsWith(QLatin1StringView("postgresql://"), Qt::CaseInsensitive) ||
           database.startsWith(QLatin1StringView("postgres://"), Qt::CaseInsensitive);
}

QString shownConnection(const QString& conninfo) {
    return QString::fromStdString(redacted(conninfo.toStdString()));
}

PgCore::PgCore(const QString& conninfo, bsrv::CoreOptions options) : m_options(std::move(options)) {
    m_main = open(conninfo);
    if (m_main->replica())
        throw std::runtime_error("数据库 " + m_main->shownName() +
                                 " 是只读的备库，主数据库必须可写 (the main database is a replica)");
    // The server's own bookkeeping beside the schema: made once, by whichever server comes first.
    auto c = m_main->acquire();
    // A failure to make the table is only logged, so the core still starts and the connection
    // still goes back to the pool.
    try {
        ensureLoginTable(*c);
    } catch (const PgError& e) {
        qWarning("login counts table: %s", e.what());
    }
    m_main->release(std::move(c));
}

PgCore::~PgCore() = default;

std::shared_ptr<PgDatabase> PgCore::open(const QString& conninfo) {
    const std::string info = conninfo.toStdString();
    // Databases are matched by the exact connection text, so a number given the main string shares
    // the main pool, while another spelling of the same server gets a pool of its own.
    if (m_main && m_main->conninfo() == info) return m_main;
    for (const auto& d : std::as_const(m_numbered))
        if (d->conninfo() == info) return d;
    return std::make_shared<PgDatabase>(info, m_options.poolSize, m_options.writeWaitMs, m_options.statementLimitMs);
}

void PgCore::setDatabase(int number, const QString& conninfo) {
    // Opened before the lock is taken, since connecting can be slow and reading() and writing()
    // would wait for it.
    auto d = open(conninfo);
    std::lock_guard lock(m_mutex);
    m_numbered.insert(number, d);
}

bool PgCore::isReplica(int number) const {
    return reading(number).replica();
}

PgDatabase& PgCore::reading(int number) const {
    std::lock_guard lock(m_mutex);
    return *m_numbered.value(number, m_main);
}

PgDatabase& PgCore::writing(int number) const {
    std::lock_guard lock(m_mutex);
    // The fallback can take writes because the constructor refuses a main database that is a
    // replica.
    const auto d = m_numbered.value(number, m_main);
    // a replica takes no write: its number writes where the replica reads from
    return d->replica() ? *m_main : *d;
}

std::unique_ptr<PgSession> PgCore::openSession(const QString& user) {
    return std::make_unique<PgSession>(*this, user, bsrv::SessionAccess::Local, QString());
}

std::unique_ptr<PgSession> PgCore::openRemoteSession(const QString& user, const QString& workstation) {
    return std::make_unique<PgSession>(*this, user, bsrv::SessionAccess::Remote, workstation);
}

QDateTime PgCore::now() const {
    const QDateTime t = m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
    // Drops the milliseconds: 12:00:05.780 becomes 12:00:05.
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
}

QString PgCore::explain(const QString& sql) const {
    try {
        return QString::fromStdString(m_main->translator().translateUncached(sql.toStdString()).sql);
    } catch (const sqlt::SqlError& e) {
        throw remote::RemoteError(e.what());
    }
}

std::chrono::milliseconds PgCore::administratorDelay(const QString& name) const {
    std::lock_guard lock(m_mutex);
    const int failures = m_administratorFailures.value(name, 0);
    if (failures == 0) return std::chrono::milliseconds(0);
    // Doubles from 250 ms with each failure: the second gives 500, the sixth 8000, and the capped
    // shift keeps it there.
    return std::chrono::milliseconds(250 << std::min(failures - 1, 5));
}

// One accepted check clears the count. Once 10000 names are held no new one is added, which bounds
// the map, but names already in it go on counting.
void PgCore::administratorChecked(const QString& name, bool accepted) {
    std::lock_guard lock(m_mutex);
    if (accepted)
        m_administratorFailures.remove(name);
    else if (m_administratorFailures.size() < 10000 || m_administratorFailures.contains(name))
        ++m_administratorFailures[name];
}

}  // namespace bpg
