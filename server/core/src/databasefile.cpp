#include "databasefile.h"

#include <QFileInfo>
#include <QtGlobal>
#include <stdexcept>

#include "audittrail.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "bstore/statistics.h"
#include "sessionconnection.h"
#include "sqlitestatement.h"
#include "sqlt/catalog.h"
#include "sqlt/translator.h"

namespace bsrv {

namespace {
std::string timeText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}
}  // namespace

DatabaseFile::DatabaseFile(QString path, const CoreOptions& options) : m_path(std::move(path)), m_options(options) {
    if (!QFileInfo(m_path).isFile())
        throw std::runtime_error("database file " + m_path.toStdString() +
                                 " does not exist (create it with balance-db init)");
    m_maintenance = openConnection();
    if (!m_maintenance->hasSchema())
        throw std::runtime_error("database file " + m_path.toStdString() +
                                 " holds no settlement schema (create it with balance-db init)");
    // Before the catalog is read, so that the translator knows the table and the guard's
    // refusal (not "no such table") answers a client that names it.
    AuditTrail::ensureTable(m_maintenance->handle());
    m_catalog = std::make_unique<sqlt::SqliteCatalog>(m_maintenance->handle());
    m_translator =
        std::make_unique<sqlt::Translator>(*m_catalog, sqlt::Dialect::SQLite, 4096, m_maintenance->textOrder());
    m_pool = std::make_unique<ConnectionPool>(*this, m_options.poolSize);
    // Indexes without statistics (a file from before them, an index made anew) get the seeded ones.
    // Not worth failing the start over: the plans are slower without them, not wrong.
    try {
        if (!sqlite3_db_readonly(m_maintenance->handle(), "main")) bstore::seedStatistics(m_maintenance->handle());
    } catch (const std::exception& e) {
        qWarning("planner statistics not seeded: %s", e.what());
    }
}

DatabaseFile::~DatabaseFile() = default;

const sqlt::TableInfo* DatabaseFile::table(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    return m_catalog->findTable(name.toStdString());
}

DatabaseFile::Connection DatabaseFile::openConnection() const {
    bstore::OpenOptions open;
    open.create = false;
    open.busyTimeout = std::chrono::milliseconds(m_options.writeWaitMs);
    if (m_options.clock) {
        auto clock = m_options.clock;
        open.clock = [clock] { return timeText(clock()); };
    }
    auto db = std::make_unique<bstore::Database>(m_path.toStdString(), open);
    // No writable_schema or similar tricks, whatever text gets through.
    sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // No memory map: with one, each connection's next read after another connection's
    // checkpoint drops and refaults its mapping (munmap and page faults took half the server's
    // CPU under mixed reads and writes), while with the details' index by center, site and time
    // a read touches few pages and the page cache serves them as well.
    db->exec("PRAGMA mmap_size=0");
    return db;
}

bool DatabaseFile::refreshStatistics() {
    std::lock_guard lock(m_maintenanceMutex);
    sqlite3* db = m_maintenance->handle();
    if (!bstore::statisticsStale(db)) return false;
    if (!m_writers.acquire(std::chrono::milliseconds(m_options.writeWaitMs))) return false;
    struct Release {
        WriterGate& gate;
        ~Release() { gate.release(); }
    } release{m_writers};
    return bstore::refreshStatistics(db);
}

void DatabaseFile::takeMonthlySnapshot(const QDateTime& at) {
    std::lock_guard lock(m_maintenanceMutex);
    bstore::takeSnapshot(m_maintenance->handle(), timeText(at));
}

bool DatabaseFile::catchUpMonthlySnapshot(const QDateTime& at) {
    std::lock_guard lock(m_maintenanceMutex);
    SqliteStatement held(m_maintenance->handle(), "SELECT 1 FROM TAB_BALANCE_TIME_SITE WHERE SELECT_TIME = ?1 LIMIT 1");
    const std::string t = timeText(at);
    sqlite3_bind_text(held.get(), 1, t.c_str(), -1, SQLITE_TRANSIENT);
    if (held.step() == SQLITE_ROW) return false;
    bstore::takeSnapshot(m_maintenance->handle(), t);
    return true;
}

}  // namespace bsrv
