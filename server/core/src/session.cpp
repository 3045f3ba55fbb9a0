#include "bsrv/session.h"

#include <cctype>

#include "bauth/employeeauthenticator.h"
#include "bsrv/servercore.h"
#include "platform/rowsetbuilder.h"
#include "changeapplier.h"
#include "commandlimit.h"
#include "connectionpool.h"
#include "databasefile.h"
#include "resultreader.h"
#include "sessionconnection.h"
#include "sqlitestatement.h"
#include "sqlt/translator.h"
#include "writescope.h"

namespace bsrv {

namespace {
using platform::RemoteError;

// The authorizer has no say over VACUUM (which can write a copy of the file
// elsewhere), so the translated text must also start as a plain statement does.
void requirePlainStatement(const sqlt::Translation& t)
{
    size_t i = 0;
    while (i < t.sql.size() && (std::isspace(static_cast<unsigned char>(t.sql[i])) || t.sql[i] == '('))
        ++i;
    size_t j = i;
    while (j < t.sql.size() && std::isalpha(static_cast<unsigned char>(t.sql[j])))
        ++j;
    std::string word = t.sql.substr(i, j - i);
    for (char& ch : word)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    static const char* const allowed[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "VALUES"};
    for (const char* a : allowed)
        if (word == a)
            return;
    throw RemoteError("refused: only queries, inserts, updates and deletes are run");
}

std::shared_ptr<const sqlt::Translation> translate(DatabaseFile& file, const QString& sql)
{
    if (sql.trimmed().isEmpty())
        throw RemoteError("empty statement");
    std::shared_ptr<const sqlt::Translation> t;
    try {
        t = file.translator().translate(sql.toStdString());
    } catch (const sqlt::SqlError& e) {
        throw RemoteError(e.what());
    }
    requirePlainStatement(*t);
    return t;
}

// Sequences of the statement: incremented inside the statement's own write and
// bound as its ?N parameters. The increment is the core's own text: client
// statements cannot write ORA_SEQUENCES.
void bindSequences(sqlite3* db, StatementGuard& guard, sqlite3_stmt* target, const sqlt::Translation& t)
{
    StatementGuard::Internal internal(guard);
    for (size_t i = 0; i < t.sequences.size(); ++i) {
        SqliteStatement next(db, "UPDATE ORA_SEQUENCES SET VALUE = VALUE + 1 WHERE NAME = ?1 RETURNING VALUE");
        sqlite3_bind_text(next.get(), 1, t.sequences[i].c_str(), -1, SQLITE_TRANSIENT);
        if (next.step() != SQLITE_ROW)
            throw RemoteError("sequence " + t.sequences[i] + " does not exist");
        const sqlite3_int64 value = sqlite3_column_int64(next.get(), 0);
        next.step();
        sqlite3_bind_int64(target, static_cast<int>(i) + 1, value);
    }
}

// From this many detail inserts in a row, apply books them in one bulk run.
constexpr int kBulkBookingRun = 16;

bool isWrite(const sqlt::Translation& t)
{
    return t.kind != sqlt::StatementKind::Select || !t.sequences.empty();
}
} // namespace

// Brackets one public command: its time limit starts, and the borrowed connections go
// back to their pools at the end unless a transaction keeps them.
class Session::Command {
public:
    explicit Command(Session& s) : m_session(s)
    {
        if (s.m_limit->interrupted())
            throw RemoteError("会话已结束 (the session was ended)");
        s.m_limit->start();
    }
    ~Command()
    {
        if (!m_session.m_inTransaction)
            m_session.releaseConnections();
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

private:
    Session& m_session;
};

Session::Session(ServerCore& core, QString user)
    : m_core(core), m_user(std::move(user)), m_limit(std::make_unique<CommandLimit>(core.options().statementLimitMs))
{
}

Session::~Session()
{
    rollbackAll();
    releaseConnections();
}

void Session::interrupt() { m_limit->interrupt(); }

SessionConnection& Session::connection(int dbid)
{
    std::shared_ptr<DatabaseFile> file = m_core.file(dbid);
    auto it = m_connections.find(file.get());
    if (it == m_connections.end()) {
        auto c = file->pool().acquire(std::chrono::milliseconds(file->writeWaitMs()));
        c->file = file;
        m_limit->attach(c->db());
        it = m_connections.emplace(file.get(), std::move(c)).first;
    }
    return *it->second;
}

void Session::releaseConnections() noexcept
{
    for (auto& [key, c] : m_connections) {
        std::shared_ptr<DatabaseFile> file = c->file; // the pool lives in the file
        file->pool().release(std::move(c));
    }
    m_connections.clear();
}

void Session::joinTransaction(SessionConnection& c)
{
    if (!m_inTransaction || c.inTransaction)
        return;
    if (!c.file->writers().acquire(std::chrono::milliseconds(c.file->writeWaitMs())))
        throw RemoteError(sqliteMessage(c.db(), SQLITE_BUSY));
    StatementGuard::Internal internal(*c.guard);
    try {
        runInternal(c.db(), "BEGIN IMMEDIATE");
    } catch (...) {
        c.file->writers().release();
        throw;
    }
    c.inTransaction = true;
}

platform::RowSet Session::query(const QString& sql, int dbid)
{
    platform::RowSet rs;
    platform::RowSetBuilder builder(rs);
    queryInto(sql, dbid, builder);
    return rs;
}

void Session::queryInto(const QString& sql, int dbid, platform::RowSink& sink)
{
    Command command(*this);
    SessionConnection& c = connection(dbid);
    const auto t = translate(*c.file, sql);
    if (t->kind != sqlt::StatementKind::Select)
        throw RemoteError("not a query: use execute for insert, update and delete");
    joinTransaction(c);
    const sqlt::TableInfo* table = nullptr;
    if (!t->targetTable.empty()) {
        table = c.file->table(QString::fromStdString(t->targetTable));
        if (table && table->primaryKey.empty())
            table = nullptr; // views and keyless tables cannot be written back
    }
    SqliteStatement stmt(c.db(), t->sql, c.guard.get());
    if (!isWrite(*t)) {
        ResultReader::read(stmt.get(), *t, table, sink);
        return;
    }
    WriteScope scope(c.db(), *c.guard,
                     m_inTransaction ? WriteScope::Mode::Savepoint : WriteScope::Mode::OwnTransaction,
                     &c.file->writers(), c.file->writeWaitMs());
    bindSequences(c.db(), *c.guard, stmt.get(), *t);
    ResultReader::read(stmt.get(), *t, table, sink);
    scope.commit();
}

qint64 Session::execute(const QString& sql, int dbid)
{
    Command command(*this);
    SessionConnection& c = connection(dbid);
    const auto t = translate(*c.file, sql);
    joinTransaction(c);
    SqliteStatement stmt(c.db(), t->sql, c.guard.get());
    if (!isWrite(*t)) {
        while (stmt.step() == SQLITE_ROW) {
        }
        return 0;
    }
    qint64 affected = 0;
    try {
        WriteScope scope(c.db(), *c.guard,
                         m_inTransaction ? WriteScope::Mode::Savepoint : WriteScope::Mode::OwnTransaction,
                     &c.file->writers(), c.file->writeWaitMs());
        bindSequences(c.db(), *c.guard, stmt.get(), *t);
        while (stmt.step() == SQLITE_ROW) {
        }
        affected = sqlite3_changes64(c.db());
        scope.commit();
    } catch (const RemoteError& e) {
        if (m_inTransaction && sqlite3_get_autocommit(c.db())) {
            // SQLite gave up the whole transaction (disk full, I/O error).
            rollbackAll();
            throw RemoteError(std::string(e.what()) + " (the transaction was rolled back)");
        }
        throw;
    }
    return affected;
}

platform::ApplyResult Session::apply(const platform::ApplyRequest& request)
{
    Command command(*this);
    SessionConnection& c = connection(request.dbid);
    const sqlt::TableInfo* table = c.file->table(request.updateTable);
    if (request.updateTable.isEmpty() || !table)
        throw RemoteError("cannot save: \"" + request.updateTable.toStdString() + "\" is not a table of the database");
    platform::ApplyResult result;
    if (request.changes.isEmpty())
        return result;
    ChangeApplier applier(c.db(), *c.guard, *table, request.fields);
    for (const platform::ChangeRecord& change : request.changes)
        if (change.kind != platform::ChangeRecord::Kind::Insert) {
            applier.requireKey();
            break;
        }
    joinTransaction(c);
    // One transaction for the whole change log: a server killed half-way leaves
    // none of it. Each change has its own savepoint, so a refused one goes alone.
    WriteScope whole(c.db(), *c.guard,
                     m_inTransaction ? WriteScope::Mode::Savepoint : WriteScope::Mode::OwnTransaction,
                     &c.file->writers(), c.file->writeWaitMs());
    const bool details = table->name == "TAB_BALANCE_DETAIL";
    for (int i = 0; i < request.changes.size(); ++i) {
        // Runs of detail inserts (imports, batch entry) are booked in bulk; the refusals are the
        // same as row by row.
        int run = 0;
        while (details && i + run < request.changes.size() &&
               request.changes.at(i + run).kind == platform::ChangeRecord::Kind::Insert)
            ++run;
        if (run >= kBulkBookingRun) {
            std::vector<std::optional<std::string>> refusals;
            try {
                StatementGuard::Internal internal(*c.guard);
                refusals = applier.insertRun(*c.handle, request.changes, i, run);
            } catch (const std::exception& e) {
                if (sqlite3_get_autocommit(c.db()) && m_inTransaction)
                    rollbackAll();
                throw RemoteError(std::string("saving stopped, nothing was written: ") + e.what());
            }
            for (int k = 0; k < run; ++k)
                if (refusals[size_t(k)]) {
                    result.refused.append(i + k);
                    result.messages.append(QString::fromStdString(*refusals[size_t(k)]));
                }
            i += run - 1;
            continue;
        }
        try {
            WriteScope one(c.db(), *c.guard, WriteScope::Mode::Savepoint);
            applier.write(request.changes.at(i));
            one.commit();
        } catch (const RemoteError& e) {
            if (sqlite3_get_autocommit(c.db())) {
                if (m_inTransaction)
                    rollbackAll();
                throw RemoteError(std::string("saving stopped, nothing was written: ") + e.what());
            }
            result.refused.append(i);
            result.messages.append(QString::fromUtf8(e.what()));
        }
    }
    whole.commit();
    return result;
}

void Session::startTransaction()
{
    if (m_inTransaction)
        throw RemoteError("a transaction is already open");
    m_inTransaction = true;
}

void Session::commit()
{
    Command command(*this);
    if (!m_inTransaction)
        throw RemoteError("no transaction is open");
    try {
        for (auto& [file, c] : m_connections) {
            if (!c->inTransaction)
                continue;
            StatementGuard::Internal internal(*c->guard);
            runInternal(c->db(), "COMMIT");
            c->inTransaction = false;
            c->file->writers().release();
        }
    } catch (const RemoteError& e) {
        rollbackAll();
        throw RemoteError(std::string(e.what()) + " (the transaction was rolled back)");
    }
    m_inTransaction = false;
}

void Session::rollback()
{
    // Harmless without a transaction: error handlers roll back unconditionally.
    rollbackAll();
    releaseConnections();
}

void Session::rollbackAll() noexcept
{
    for (auto& [file, c] : m_connections) {
        if (c->inTransaction || !sqlite3_get_autocommit(c->db())) {
            StatementGuard::Internal internal(*c->guard);
            sqlite3_exec(c->db(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        if (c->inTransaction)
            c->file->writers().release();
        c->inTransaction = false;
    }
    m_inTransaction = false;
}

QDateTime Session::serverTime() { return m_core.now(); }

platform::EmployeeLogin Session::loginEmployee(const QString& site, const QString& code, const QString& password)
{
    platform::EmployeeLogin answer;
    try {
        // Its own connection: the failure count commits on its own, whatever this session
        // has open, and the client's statement guard does not apply to the server's tables.
        const auto db = m_core.file(0)->openConnection();
        bauth::LoginOptions options;
        options.maxFailures = m_core.options().loginMaxFailures;
        options.lockSeconds = m_core.options().loginLockSeconds;
        options.clock = [this] { return m_core.now(); };
        const bauth::LoginResult r = bauth::EmployeeAuthenticator(db->handle(), options).login(site, code, password);
        answer.accepted = r.accepted();
        answer.message = r.message;
        answer.code = r.employee.code;
        answer.name = r.employee.name;
        answer.type = r.employee.type;
        answer.userType = r.employee.userType;
        answer.site = r.employee.site;
    } catch (const std::exception& e) {
        throw RemoteError(e.what());
    }
    return answer;
}

} // namespace bsrv
