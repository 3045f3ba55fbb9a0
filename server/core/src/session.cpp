#include "bsrv/session.h"

#include <QLoggingCategory>
#include <QSysInfo>
#include <algorithm>
#include <cctype>
#include <optional>
#include <cstring>
#include <strings.h>
#include <thread>

#include "audittrail.h"
#include "bauth/employeeauthenticator.h"
#include "bauth/passwordrecord.h"
#include "bsrv/servercore.h"
#include "remote/rowsetbuilder.h"
#include "changeapplier.h"
#include "commandlimit.h"
#include "connectionpool.h"
#include "databasefile.h"
#include "employeecommand.h"
#include "refusals.h"
#include "resultreader.h"
#include "sessionconnection.h"
#include "sqlitestatement.h"
#include "statementcache.h"
#include "sqlt/translator.h"
#include "writescope.h"

Q_LOGGING_CATEGORY(lcSession, "balance.core")

namespace bsrv {

namespace {
using remote::RemoteError;

// The authorizer has no say over VACUUM (which can write a copy of the file
// elsewhere), so the translated text must also start as a plain statement does.
void requirePlainStatement(const sqlt::Translation& t) {
    size_t i = 0;
    while (i < t.sql.size() && (std::isspace(static_cast<unsigned char>(t.sql[i])) || t.sql[i] == '(')) ++i;
    size_t j = i;
    while (j < t.sql.size() && std::isalpha(static_cast<unsigned char>(t.sql[j]))) ++j;
    std::string word = t.sql.substr(i, j - i);
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    static const char* const allowed[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "VALUES"};
    for (const char* a : allowed)
        if (word == a) return;
    throw RemoteError("refused: only queries, inserts, updates and deletes are run");
}

std::shared_ptr<const sqlt::Translation> translate(DatabaseFile& file, const QString& sql) {
    if (sql.trimmed().isEmpty()) throw RemoteError("empty statement");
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
void bindSequences(SessionConnection& c, sqlite3_stmt* target, const sqlt::Translation& t) {
    StatementGuard::Internal internal(*c.guard);
    for (size_t i = 0; i < t.sequences.size(); ++i) {
        StatementCache::Lease next =
            c.statements->lease("UPDATE ORA_SEQUENCES SET VALUE = VALUE + 1 WHERE NAME = ?1 RETURNING VALUE");
        sqlite3_bind_text(next.get(), 1, t.sequences[i].c_str(), -1, SQLITE_TRANSIENT);
        if (next.step() != SQLITE_ROW) throw RemoteError("sequence " + t.sequences[i] + " does not exist");
        const sqlite3_int64 value = sqlite3_column_int64(next.get(), 0);
        next.step();
        sqlite3_bind_int64(target, static_cast<int>(i) + 1, value);
    }
}

// From this many detail inserts in a row, apply books them in one bulk run.
constexpr int kBulkBookingRun = 16;

bool isWrite(const sqlt::Translation& t) {
    return t.kind != sqlt::StatementKind::Select || !t.sequences.empty();
}

// A query that may show transfer password hashes: one plain SELECT whose rows do not depend on
// the hashes' order or equality (no sorting, grouping, DISTINCT, compound, window or WITH),
// checked on the translated text without its string literals.
bool plainSelectShape(const std::string& sql) {
    std::string words;
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '\'') {
            for (++i; i < sql.size(); ++i)
                if (sql[i] == '\'' && !(i + 1 < sql.size() && sql[i + 1] == '\'' && ++i)) break;
            words += ' ';
            continue;
        }
        words += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
    }
    int selects = 0;
    size_t i = 0;
    while (i < words.size()) {
        if (!std::isalpha(static_cast<unsigned char>(words[i])) && words[i] != '_') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < words.size() && (std::isalnum(static_cast<unsigned char>(words[j])) || words[j] == '_')) ++j;
        const std::string w = words.substr(i, j - i);
        if (w == "SELECT") ++selects;
        for (const char* k :
             {"ORDER", "GROUP", "DISTINCT", "UNION", "INTERSECT", "EXCEPT", "OVER", "WITH", "HAVING", "WINDOW"})
            if (w == k) return false;
        i = j;
    }
    return selects == 1;
}

// Result columns that are TAB_SITE.JY_PWD itself.
std::vector<int> siteSecretColumns(sqlite3_stmt* stmt) {
    std::vector<int> columns;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        if (table && origin && strcasecmp(table, "TAB_SITE") == 0 && strcasecmp(origin, "JY_PWD") == 0)
            columns.push_back(i);
    }
    return columns;
}

// Passes the rows on with the hash columns NULL wherever they are not the session's own
// site's hash (the one the transfer voucher checks).
class SiteSecretMask : public remote::RowSink {
public:
    SiteSecretMask(remote::RowSink& target, std::vector<int> columns, std::optional<std::string> own)
        : m_target(target), m_columns(std::move(columns)), m_own(std::move(own)) {}
    void begin(const QList<remote::FieldDef>& f, const QString& t, const QList<bool>& o) override {
        m_at = 0;
        m_target.begin(f, t, o);
    }
    void addNull() override {
        pass([&] { m_target.addNull(); });
    }
    void addInteger(qint64 v) override {
        pass([&] { m_target.addInteger(v); });
    }
    void addReal(double v) override {
        pass([&] { m_target.addReal(v); });
    }
    void addDateTime(qint64 ms) override {
        pass([&] { m_target.addDateTime(ms); });
    }
    void addBytes(QByteArrayView v) override {
        pass([&] { m_target.addBytes(v); });
    }
    void addText(QAnyStringView v) override {
        if (secret() && m_own && QAnyStringView::compare(v, QUtf8StringView(*m_own)) == 0)
            m_target.addText(v);
        else if (secret())
            m_target.addNull();
        else
            m_target.addText(v);
        ++m_at;
    }
    void endRow() override {
        m_at = 0;
        m_target.endRow();
    }
    void finish(const QList<remote::FieldDef>& f) override { m_target.finish(f); }

private:
    bool secret() const { return std::find(m_columns.begin(), m_columns.end(), m_at) != m_columns.end(); }
    // A stored hash is text; any other value in such a column is not the own site's.
    template <typename F>
    void pass(F&& f) {
        if (secret())
            m_target.addNull();
        else
            f();
        ++m_at;
    }
    remote::RowSink& m_target;
    std::vector<int> m_columns;
    std::optional<std::string> m_own;
    int m_at = 0;
};

QString localWorkstation() {
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("local") : host + QStringLiteral(" (local)");
}
}  // namespace

Session::Session(ServerCore& core, QString user, SessionAccess access, QString workstation)
    : m_core(core),
      m_user(std::move(user)),
      m_access(access),
      m_workstation(std::move(workstation)),
      m_limit(std::make_unique<CommandLimit>(core.options().statementLimitMs)) {
    if (m_workstation.isEmpty() && m_access == SessionAccess::Local) m_workstation = localWorkstation();
}

void Session::requireLogin() const {
    if (m_access == SessionAccess::Remote && m_actor.kind == SessionActor::Kind::None)
        throw RemoteError("请先以职员身份登录：连接服务器之后只接受职员登录 (employee login required)");
}

void Session::flushAudit(SessionConnection& c) {
    c.audit->flush(*c.guard, m_core.now(), m_actor, m_workstation);
}

// Brackets one public command: its time limit starts, and the borrowed connections go
// back to their pools at the end unless a transaction keeps them.
class Session::Command {
public:
    explicit Command(Session& s) : m_session(s) {
        if (s.m_limit->interrupted()) throw RemoteError("会话已结束 (the session was ended)");
        s.m_limit->start();
    }
    ~Command() {
        if (!m_session.m_inTransaction) m_session.releaseConnections();
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

private:
    Session& m_session;
};

Session::~Session() {
    rollbackAll();
    releaseConnections();
}

void Session::interrupt() {
    m_limit->interrupt();
}

SessionConnection& Session::connection(int dbid) {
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

void Session::releaseConnections() noexcept {
    for (auto& [key, c] : m_connections) {
        std::shared_ptr<DatabaseFile> file = c->file;  // the pool lives in the file
        file->pool().release(std::move(c));
    }
    m_connections.clear();
}

void Session::joinTransaction(SessionConnection& c) {
    if (!m_inTransaction || c.inTransaction) return;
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

remote::RowSet Session::query(const QString& sql, int dbid) {
    remote::RowSet rs;
    remote::RowSetBuilder builder(rs);
    queryInto(sql, dbid, builder);
    return rs;
}

void Session::queryInto(const QString& sql, int dbid, remote::RowSink& sink) {
    requireLogin();
    Command command(*this);
    SessionConnection& c = connection(dbid);
    const auto t = translate(*c.file, sql);
    if (t->kind != sqlt::StatementKind::Select)
        throw RemoteError("not a query: use execute for insert, update and delete");
    joinTransaction(c);
    const sqlt::TableInfo* table = nullptr;
    if (!t->targetTable.empty()) {
        table = c.file->table(QString::fromStdString(t->targetTable));
        if (table && table->primaryKey.empty()) table = nullptr;  // views and keyless tables cannot be written back
    }
    // Transfer password hashes: a local session without an employee holds the file itself and
    // reads them all; any other session sees its own site's hash only.
    const bool allSecrets = m_access == SessionAccess::Local && m_actor.kind == SessionActor::Kind::None;
    c.guard->watchSiteSecrets(false);
    std::optional<SqliteStatement> stmt;
    try {
        stmt.emplace(c.db(), t->sql, c.guard.get());
    } catch (...) {
        c.guard->watchSiteSecrets(true);
        throw;
    }
    std::vector<int> secrets;
    const int secretReads = c.guard->siteSecretReads();
    c.guard->watchSiteSecrets(true);
    if (secretReads > 0 && !allSecrets) {
        secrets = siteSecretColumns(stmt->get());
        // Read anywhere but as a plain result column (a condition, an expression, a sort), the
        // hash could be learnt a piece at a time: there it is NULL throughout.
        if (int(secrets.size()) != secretReads || !plainSelectShape(t->sql)) {
            secrets.clear();
            stmt.reset();
            stmt.emplace(c.db(), t->sql, c.guard.get());
        }
    }
    std::optional<SiteSecretMask> mask;
    if (!secrets.empty()) {
        std::optional<std::string> own;
        if (!m_actor.site.isEmpty()) {
            StatementGuard::Internal internal(*c.guard);
            SqliteStatement read(c.db(), "SELECT JY_PWD FROM TAB_SITE WHERE SITE_NAME = ?1");
            const std::string site = m_actor.site.toStdString();
            sqlite3_bind_text(read.get(), 1, site.data(), int(site.size()), SQLITE_TRANSIENT);
            if (read.step() == SQLITE_ROW && sqlite3_column_type(read.get(), 0) == SQLITE_TEXT)
                own = reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0));
        }
        mask.emplace(sink, secrets, own);
    }
    remote::RowSink& out = mask ? static_cast<remote::RowSink&>(*mask) : sink;
    if (!isWrite(*t)) {
        ResultReader::read(stmt->get(), *t, table, out);
        return;
    }
    WriteScope scope(c.db(), *c.guard, m_inTransaction ? WriteScope::Mode::Savepoint : WriteScope::Mode::OwnTransaction,
                     &c.file->writers(), c.file->writeWaitMs());
    bindSequences(c, stmt->get(), *t);
    ResultReader::read(stmt->get(), *t, table, out);
    scope.commit();
}

qint64 Session::execute(const QString& sql, int dbid) {
    requireLogin();
    Command command(*this);
    SessionConnection& c = connection(dbid);
    const auto t = translate(*c.file, sql);
    joinTransaction(c);
    if (!isWrite(*t)) {
        StatementCache::Lease stmt = c.statements->lease(t->sql);
        while (stmt.step() == SQLITE_ROW) {}
        return 0;
    }
    qint64 affected = 0;
    // On whichever connection writes: the session's own in its transaction, the group's otherwise.
    const auto write = [&](SessionConnection& w) {
        StatementCache::Lease stmt = w.statements->lease(t->sql);
        bindSequences(w, stmt.get(), *t);
        {
            AuditTrail::Watch watch(*w.audit);
            while (stmt.step() == SQLITE_ROW) {}
        }
        affected = sqlite3_changes64(w.db());
        flushAudit(w);
    };
    if (!m_inTransaction) {
        c.file->groups().run(c, *m_limit, c.file->writeWaitMs(), write);
        return affected;
    }
    try {
        WriteScope scope(c.db(), *c.guard, WriteScope::Mode::Savepoint);
        write(c);
        scope.commit();
    } catch (const RemoteError& e) {
        c.audit->discardAll();
        if (sqlite3_get_autocommit(c.db())) {
            // SQLite gave up the whole transaction (disk full, I/O error).
            rollbackAll();
            throw RemoteError(std::string(e.what()) + " (the transaction was rolled back)");
        }
        throw;
    }
    return affected;
}

remote::ApplyResult Session::apply(const remote::ApplyRequest& request) {
    requireLogin();
    Command command(*this);
    SessionConnection& c = connection(request.dbid);
    const sqlt::TableInfo* table = c.file->table(request.updateTable);
    if (request.updateTable.isEmpty() || !table)
        throw RemoteError("cannot save: \"" + request.updateTable.toStdString() + "\" is not a table of the database");
    remote::ApplyResult result;
    if (request.changes.isEmpty()) return result;
    for (const remote::ChangeRecord& change : request.changes)
        if (change.kind != remote::ChangeRecord::Kind::Insert) {
            ChangeApplier(c.db(), *c.statements, *table, request.fields).requireKey();
            break;
        }
    joinTransaction(c);
    // One transaction for the whole change log: a server killed half-way leaves none of it.
    // Outside a session transaction that is the group's, shared with other sessions' saves.
    if (!m_inTransaction) {
        c.file->groups().run(c, *m_limit, c.file->writeWaitMs(),
                             [&](SessionConnection& w) { result = writeChanges(w, *table, request); });
        return result;
    }
    WriteScope whole(c.db(), *c.guard, WriteScope::Mode::Savepoint);
    result = writeChanges(c, *table, request);
    whole.commit();
    return result;
}

remote::ApplyResult Session::writeChanges(SessionConnection& c, const sqlt::TableInfo& table,
                                          const remote::ApplyRequest& request) {
    remote::ApplyResult result;
    ChangeApplier applier(c.db(), *c.statements, table, request.fields);
    struct Forget {
        AuditTrail& trail;
        ~Forget() { trail.discardAll(); }  // whatever was not written with the changes
    } forget{*c.audit};
    const bool details = table.name == "TAB_BALANCE_DETAIL";
    for (int i = 0; i < request.changes.size(); ++i) {
        // Runs of detail inserts (imports, batch entry) are booked in bulk; the refusals are the
        // same as row by row.
        int run = 0;
        while (details && i + run < request.changes.size() &&
               request.changes.at(i + run).kind == remote::ChangeRecord::Kind::Insert)
            ++run;
        if (run >= kBulkBookingRun) {
            std::vector<std::optional<std::string>> refusals;
            try {
                StatementGuard::Internal internal(*c.guard);
                refusals = applier.insertRun(*c.handle, request.changes, i, run);
            } catch (const std::exception& e) {
                if (sqlite3_get_autocommit(c.db()) && m_inTransaction) rollbackAll();
                // The store's text is the database's, not the clerk's.
                const std::string why = dynamic_cast<const RemoteError*>(&e)
                                            ? std::string(e.what())
                                            : serverFailure("bulk booking failed", e.what());
                throw RemoteError("saving stopped, nothing was written: " + why);
            }
            for (int k = 0; k < run; ++k)
                if (refusals[size_t(k)]) {
                    result.refused.append(i + k);
                    result.messages.append(QString::fromStdString(*refusals[size_t(k)]));
                } else {
                    c.audit->add(table.name, "insert", applier.keyText(request.changes.at(i + k).newValues));
                }
            i += run - 1;
            continue;
        }
        const size_t mark = c.audit->mark();
        try {
            WriteScope one(c.db(), *c.guard, WriteScope::Mode::Savepoint);
            {
                AuditTrail::Watch watch(*c.audit);
                applier.write(request.changes.at(i));
            }
            one.commit();
        } catch (const RemoteError& e) {
            c.audit->discardFrom(mark);
            if (sqlite3_get_autocommit(c.db())) {
                if (m_inTransaction) rollbackAll();
                throw RemoteError(std::string("saving stopped, nothing was written: ") + e.what());
            }
            result.refused.append(i);
            result.messages.append(QString::fromUtf8(e.what()));
        }
    }
    flushAudit(c);
    return result;
}

void Session::startTransaction() {
    requireLogin();
    if (m_inTransaction) throw RemoteError("a transaction is already open");
    m_inTransaction = true;
}

void Session::commit() {
    requireLogin();
    Command command(*this);
    if (!m_inTransaction) throw RemoteError("no transaction is open");
    try {
        for (auto& [file, c] : m_connections) {
            if (!c->inTransaction) continue;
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

void Session::rollback() {
    requireLogin();
    // Harmless without a transaction: error handlers roll back unconditionally.
    rollbackAll();
    releaseConnections();
}

void Session::rollbackAll() noexcept {
    for (auto& [file, c] : m_connections) {
        if (c->inTransaction || !sqlite3_get_autocommit(c->db())) {
            StatementGuard::Internal internal(*c->guard);
            sqlite3_exec(c->db(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        if (c->inTransaction) c->file->writers().release();
        c->inTransaction = false;
    }
    m_inTransaction = false;
}

QDateTime Session::serverTime() {
    requireLogin();
    return m_core.now();
}

remote::EmployeeLogin Session::loginEmployee(const QString& site, const QString& code, const QString& password) {
    remote::EmployeeLogin answer;
    bool administrator = false;
    try {
        // Its own connection: the failure count commits on its own, whatever this session
        // has open, and the client's statement guard does not apply to the server's tables.
        const auto db = m_core.file(0)->openConnection();
        const bauth::LoginResult r =
            bauth::EmployeeAuthenticator(db->handle(), loginOptions()).login(site, code, password);
        answer = loginAnswer(r);
        administrator = r.employee.administrator;
    } catch (const std::exception& e) {
        throw RemoteError(serverFailure("employee login failed", e.what()));
    }
    if (answer.accepted) bindEmployee(answer, administrator);
    return answer;
}

bauth::LoginOptions Session::loginOptions() const {
    bauth::LoginOptions options;
    options.maxFailures = m_core.options().loginMaxFailures;
    options.lockSeconds = m_core.options().loginLockSeconds;
    options.clock = [this] { return m_core.now(); };
    if (m_access == SessionAccess::Remote) {
        // The per-address wait counts the client's address, whatever port it came from.
        QString peer = m_workstation.left(m_workstation.lastIndexOf(QLatin1Char(':')));
        if (peer.startsWith(QLatin1Char('[')) && peer.endsWith(QLatin1Char(']'))) peer = peer.mid(1, peer.size() - 2);
        options.peer = peer;
    }
    return options;
}

remote::EmployeeLogin Session::loginAnswer(const bauth::LoginResult& r) {
    remote::EmployeeLogin answer;
    answer.accepted = r.accepted();
    answer.message = r.message;
    answer.code = r.employee.code;
    answer.name = r.employee.name;
    answer.type = r.employee.type;
    answer.userType = r.employee.userType;
    answer.site = r.employee.site;
    // A new password refused leaves the employee where the forced change left them: to choose one.
    answer.mustChangePassword = r.status == bauth::LoginResult::Status::MustChangePassword ||
                                r.status == bauth::LoginResult::Status::PasswordRefused;
    return answer;
}

void Session::bindEmployee(const remote::EmployeeLogin& answer, bool administrator) {
    m_actor = SessionActor{SessionActor::Kind::Employee, answer.code, answer.name, answer.site, administrator};
}

remote::EmployeeLogin Session::loginAdministrator(const QString& name, const QString& password) {
    const remote::EmployeeLogin answer = administratorLogin(m_core, name, password);
    if (!answer.accepted) {
        qCWarning(lcSession, "administrator login refused");
        return answer;
    }
    qCInfo(lcSession, "administrator \"%s\" logged in from %s", qPrintable(answer.code), qPrintable(m_workstation));
    m_actor = SessionActor{SessionActor::Kind::Administrator, answer.code, answer.code, QString(), true};
    return answer;
}

}  // namespace bsrv
