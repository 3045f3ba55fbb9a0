/*
 * Carries out one client session's commands on PostgreSQL: queries, single writes, change logs,
 * transactions, logins and employee administration. Data commands check the login, translate the
 * SQL where the client sent any, pick a database and hand a piece of work to run. Outside a
 * transaction run borrows a connection for that command and commits a write itself; inside one it
 * uses the connection kept in m_held for each database until commit or rollbackAll. Logins and
 * employee changes bypass run and take a connection of their own. Failures reach the client as
 * RemoteError, and audit entries are written in the transaction of the change they describe.
 */
#include <QLoggingCategory>
#include <QSysInfo>
#include <map>
#include <random>
#include <thread>

#include "bauth/passwordrecord.h"
#include "bpg/pgcore.h"
#include "pgapplier.h"
#include "pgdatabase.h"
#include "pgemployees.h"
#include "pgguard.h"
#include "pglogin.h"
#include "pgreader.h"
#include "employeecommand.h"
#include "refusals.h"
#include "remote/rowsetbuilder.h"

Q_LOGGING_CATEGORY(lcPgSession, "balance.postgres")

namespace bpg {

namespace {
using remote::RemoteError;

// Three texts for a lost connection, because the outcome differs: before COMMIT nothing was kept,
// inside a client transaction all its commands are gone, and during COMMIT the server may or may
// not have finished.
const char* const kLost =
    "与数据库的连接中断，这次操作已撤销，没有写入任何数据，请稍后重试 (the database connection was lost; nothing was "
    "written)";
const char* const kLostInTransaction =
    "与数据库的连接中断，事务已回滚，没有写入任何数据 (the database connection was lost; the transaction was rolled "
    "back)";
const char* const kLostAtCommit =
    "提交时与数据库的连接中断，无法确认是否已保存，请刷新后核对 (the database connection was lost while committing)";
const char* const kEnded = "会话已结束 (the session was ended)";

// attempts counts the tries made, the first one included.
std::string conflictText(int attempts) {
    return "数据库并发冲突，重试" + std::to_string(attempts) +
           "次仍未成功，没有保存，请稍后再试 (serialization failure or deadlock)";
}

std::string connectText(const PgError& e) {
    return std::string("无法连接数据库：") + e.what() + " (cannot connect to the database)";
}

// Both callers pass the writing database's translator, even when the statement then runs on the
// reading one. Syntax and translation errors become refusals before any connection is taken.
std::shared_ptr<const sqlt::Translation> translate(PgDatabase& db, const QString& sql) {
    if (sql.trimmed().isEmpty()) throw RemoteError("empty statement");
    try {
        return db.translator().translate(sql.toStdString());
    } catch (const sqlt::SqlError& e) {
        throw RemoteError(e.what());
    }
}

// A select that draws a sequence number counts as a write, since nextSequences updates a row for
// it.
bool isWrite(const sqlt::Translation& t) {
    return t.kind != sqlt::StatementKind::Select || !t.sequences.empty();
}

// Draws one number per entry of t.sequences, in that order, to be passed as the parameters $1, $2
// and so on of the translated statement. The update keeps the sequence row locked until the
// transaction ends, so two sessions cannot draw the same number, and a rollback gives the number
// back: from 41 the caller gets 42, and after a rollback the next caller gets 42 again.
std::vector<Param> nextSequences(PgConn& c, const sqlt::Translation& t) {
    std::vector<Param> values;
    for (const std::string& name : t.sequences) {
        const PgResult r = c.exec(
            "UPDATE \"ORA_SEQUENCES\" SET \"VALUE\" = \"VALUE\" + 1 WHERE \"NAME\" = $1 RETURNING \"VALUE\"", {name});
        if (r.rows() != 1) throw RemoteError("sequence " + name + " does not exist");
        values.push_back(r.text(0, 0));
    }
    return values;
}

// An embedded quote is doubled, so a"b becomes "a""b" and stays one identifier.
std::string quoted(const std::string& identifier) {
    std::string q = "\"";
    for (char ch : identifier) {
        if (ch == '"') q += '"';
        q += ch;
    }
    return q + '"';
}

// execute puts the statement in the parentheses of a WITH, where a closing semicolon would be a
// syntax error.
std::string withoutSemicolon(std::string sql) {
    while (!sql.empty() && (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back())))) sql.pop_back();
    return sql;
}

// Anything but an insert or a delete is called an update; execute audits no select, so none gets
// here.
const char* kindOf(sqlt::StatementKind k) {
    return k == sqlt::StatementKind::Insert ? "insert" : k == sqlt::StatementKind::Delete ? "delete" : "update";
}

QString localWorkstation() {
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("local") : host + QStringLiteral(" (local)");
}

// A connection borrowed for one command, given back (or dropped, when broken) at the end.
struct Borrowed {
    PgDatabase& db;
    std::unique_ptr<PgConn> conn;
    // Runs on every way out, exceptions included, so a command cannot keep its connection.
    ~Borrowed() { db.release(std::move(conn)); }
};
}  // namespace

// A connection kept for the open transaction, with the database it must be given back to.
struct PgSession::Held {
    PgDatabase* db = nullptr;
    std::unique_ptr<PgConn> conn;
};

PgSession::PgSession(PgCore& core, QString user, bsrv::SessionAccess access, QString workstation)
    : m_core(core), m_user(std::move(user)), m_access(access), m_workstation(std::move(workstation)) {
    // Only a local session gets the machine's name; a remote one keeps what it was given, even
    // when that is empty.
    if (m_workstation.isEmpty() && m_access == bsrv::SessionAccess::Local) m_workstation = localWorkstation();
}

// A session that ends with an open transaction loses its changes, and its connections go back to
// their databases.
PgSession::~PgSession() {
    rollbackAll();
}

// Remote sessions need a login before any data command, while a local one may work without. An
// interrupted session is refused whoever is logged in.
void PgSession::requireLogin() const {
    if (m_access == bsrv::SessionAccess::Remote && m_actor.kind == bsrv::SessionActor::Kind::None)
        throw RemoteError("请先以职员身份登录：连接服务器之后只接受职员登录 (employee login required)");
    if (m_interrupted) throw RemoteError(kEnded);
}

// The flag is set before the cancel, so that the command whose statement is cancelled finds it
// when handling the error and reports an ended session, not a cancelled statement.
void PgSession::interrupt() {
    m_interrupted = true;
    std::lock_guard lock(m_runningMutex);
    if (m_running) m_running->cancel();
}

// Names the connection that interrupt may cancel, or none. The mutex keeps the pointer from
// changing while interrupt is using it.
void PgSession::running(PgConn* c) {
    std::lock_guard lock(m_runningMutex);
    m_running = c;
}

void PgSession::setClock(PgConn& c) {
    c.setClock(m_core.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
}

// Gives the transaction's connection to this database, opening it at first use. A transaction thus
// touches only the databases its commands need, and later commands on the same one see its
// uncommitted changes.
PgConn& PgSession::held(PgDatabase& db) {
    auto it = m_held.find(&db);
    if (it != m_held.end()) return *it->second->conn;
    auto h = std::make_unique<Held>();
    h->db = &db;
    try {
        h->conn = db.acquire();
    } catch (const PgError& e) {
        throw RemoteError(connectText(e));
    }
    // sent with the first command
    h->conn->prepend("BEGIN");
    PgConn& c = *h->conn;
    m_held.emplace(&db, std::move(h));
    return c;
}

// Ends the transaction on all databases and leaves the session outside any. A failed rollback is
// swallowed, as this also runs in the destructor and in error handlers, and the connection is
// given back either way. After it a commit is refused with "no transaction is open".
void PgSession::rollbackAll() noexcept {
    for (auto& [db, h] : m_held) {
        try {
            if (h->conn->ok()) h->conn->rollback();
        } catch (...) {}
        db->release(std::move(h->conn));
    }
    m_held.clear();
    m_inTransaction = false;
}

// Runs work on a connection to db and turns database errors into refusals. With write, work is
// wrapped in BEGIN and COMMIT, unless the client's transaction is open. With retry, work may run
// several times from its start, so it must reset whatever it fills outside itself, as apply does
// with its result.
template <typename F>
void PgSession::run(PgDatabase& db, bool write, bool retry, F&& work) {
    if (m_interrupted) throw RemoteError(kEnded);
    struct Running {
        PgSession& s;
        ~Running() { s.running(nullptr); }
    };
    if (m_inTransaction) {
        PgConn& c = held(db);
        running(&c);
        Running done{*this};
        // Each command may fail alone: a savepoint before it, released with whatever is sent
        // next. The clock goes first, so that rolling back keeps it.
        try {
            setClock(c);
            c.prepend("SAVEPOINT balance_command");
            work(c);
            c.prepend("RELEASE SAVEPOINT balance_command");
            return;
        } catch (const PgError& e) {
            // The order matters: a lost connection has nothing left to roll back to, and an ended
            // session must not go on, so both are settled before the savepoint is tried.
            if (e.connectionLost()) {
                rollbackAll();
                throw RemoteError(kLostInTransaction);
            }
            if (m_interrupted) {
                rollbackAll();
                throw RemoteError(kEnded);
            }
            // After a conflict only a replay of the whole transaction could succeed, and its
            // earlier commands are not kept here. It is dropped and the client has to start over.
            if (e.retryable()) {
                rollbackAll();
                throw RemoteError(conflictText(1) + " (the transaction was rolled back)");
            }
            // A failed statement leaves PostgreSQL refusing everything until a rollback. Going
            // back to the savepoint undoes this command alone and keeps the earlier ones; if even
            // that fails, the whole transaction goes.
            try {
                c.exec("ROLLBACK TO SAVEPOINT balance_command");
            } catch (...) {
                rollbackAll();
                throw RemoteError(refusalText(e) + " (the transaction was rolled back)");
            }
            throw RemoteError(refusalText(e));
        } catch (const RemoteError&) {
            // The refusal came from work and not from the database, but statements it ran before,
            // such as a drawn sequence number, still have to be undone.
            try {
                c.exec("ROLLBACK TO SAVEPOINT balance_command");  // with whatever was not sent yet
            } catch (...) {
                rollbackAll();
            }
            throw;
        }
    }
    Borrowed b{db, nullptr};
    try {
        b.conn = db.acquire();
    } catch (const PgError& e) {
        // An error with an SQLSTATE carries the server's own answer and is shown as it is; one
        // without gets the cannot-connect text.
        throw RemoteError(e.sqlstate.empty() ? connectText(e) : std::string(e.what()));
    }
    PgConn& c = *b.conn;
    running(&c);
    // Declared after the borrowed connection and so destroyed before it: m_running is cleared
    // first, and interrupt cannot cancel a connection that has already been given back.
    Running done{*this};
    // One generator per thread needs no lock, and its random seed keeps threads from waiting in
    // step.
    static thread_local std::minstd_rand random{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        // Tells the handler whether COMMIT had been sent, which decides between "nothing was
        // written" and "cannot tell".
        bool committing = false;
        try {
            // A read gets no BEGIN, so each of its statements stands alone and there is nothing to
            // commit.
            if (write) c.prepend("BEGIN");
            setClock(c);
            work(c);
            if (write) {
                committing = true;
                c.exec("COMMIT");
            }
            return;
        } catch (const PgError& e) {
            // The connection goes back to the pool or into the next try, and neither may inherit a
            // failed transaction. An error of the rollback itself is dropped in favour of the one
            // being handled.
            if (write && c.ok()) {
                try {
                    c.rollback();
                } catch (...) {}
            }
            if (e.connectionLost()) {
                qCWarning(lcPgSession, "database connection lost: %s", e.what());
                throw RemoteError(committing ? kLostAtCommit : kLost);
            }
            // 57014 is PostgreSQL's code for a cancelled query. Neither a cancel nor an ended
            // session is tried again.
            if (m_interrupted || e.sqlstate == "57014") throw RemoteError(m_interrupted ? kEnded : refusalText(e));
            // The wait grows with the tries: 2 to 21 ms before the second, 2 to 40 before the
            // third, 2 to 59 before the fourth, as far as kRetries allows.
            if (e.retryable() && retry && attempt < PgCore::kRetries) {
                // apart, so that the two that collided do not collide again
                std::this_thread::sleep_for(std::chrono::milliseconds(2 + int(random() % 20) * (attempt + 1)));
                continue;
            }
            if (e.retryable()) throw RemoteError(conflictText(attempt + 1));
            throw RemoteError(refusalText(e));
        } catch (const RemoteError&) {
            if (write && c.ok()) {
                try {
                    c.rollback();
                } catch (...) {}
            }
            throw;
        }
    }
}

// Writes the collected entries on the caller's connection, inside the transaction of the changes,
// so that both are kept or lost together. A database without the trail table gets no entries and
// no error.
void PgSession::flushAudit(PgConn& c, std::vector<AuditEntry>& entries) {
    if (entries.empty()) return;
    PgDatabase& db = m_core.main();
    if (!db.table("TAB_AUDIT_TRAIL")) return;
    const std::string at = m_core.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    const char* actor = m_actor.kind == bsrv::SessionActor::Kind::Employee        ? "employee"
                        : m_actor.kind == bsrv::SessionActor::Kind::Administrator ? "administrator"
                                                                                  : "local";
    // Unknown parts are stored as NULL, not as empty text.
    auto orNull = [](const QString& s) { return s.isEmpty() ? Param() : Param(s.toStdString()); };
    // in pieces: at most a few thousand parameters per statement
    for (size_t first = 0; first < entries.size(); first += 500) {
        std::string sql =
            "INSERT INTO \"TAB_AUDIT_TRAIL\" (\"AUDIT_TIME\", \"ACTOR_KIND\", \"EMPLOYEE_CODE\", \"EMPLOYEE_NAME\","
            " \"SITE_NAME\", \"WORKSTATION\", \"TABLE_NAME\", \"KEY_TEXT\", \"CHANGE_KIND\", \"CHANGED_COLUMNS\") "
            "VALUES ";
        // These six are the same for every entry and are sent once per statement. Each entry adds
        // four, so a full piece has 6 + 500 * 4 = 2006 parameters, well below the protocol's limit
        // of 65535.
        std::vector<Param> params{at,
                                  std::string(actor),
                                  orNull(m_actor.code),
                                  orNull(m_actor.name),
                                  orNull(m_actor.site),
                                  orNull(m_workstation)};
        const size_t last = std::min(entries.size(), first + 500);
        for (size_t i = first; i < last; ++i) {
            const AuditEntry& e = entries[i];
            // The count before this entry's own values gives its numbers: the first entry finds 6
            // and uses $7 to $10, the second finds 10 and uses $11 to $14. The four values must be
            // pushed in the order of the columns.
            const size_t n = params.size();
            sql += (i == first ? "" : ", ") + std::string("($1::timestamp, $2, $3, $4, $5, $6, $") +
                   std::to_string(n + 1) + ", $" + std::to_string(n + 2) + ", $" + std::to_string(n + 3) + ", $" +
                   std::to_string(n + 4) + ")";
            params.push_back(e.table);
            params.push_back(e.key.empty() ? Param() : Param(e.key));
            params.push_back(std::string(e.kind));
            params.push_back(e.columns.empty() ? Param() : Param(e.columns));
        }
        c.exec(sql, params);
    }
    entries.clear();
}

// The same path as queryInto, with the rows gathered in memory instead of passed on as they
// arrive.
remote::RowSet PgSession::query(const QString& sql, int dbid) {
    remote::RowSet rs;
    remote::RowSetBuilder builder(rs);
    queryInto(sql, dbid, builder);
    return rs;
}

// Streams a select's rows into sink. An error after the first row leaves the sink with part of the
// answer, so the exception is what tells the caller that it is incomplete.
void PgSession::queryInto(const QString& sql, int dbid, remote::RowSink& sink) {
    requireLogin();
    const auto t = translate(m_core.writing(dbid), sql);
    if (t->kind != sqlt::StatementKind::Select)
        throw RemoteError("not a query: use execute for insert, update and delete");
    checkClientStatement(sql.toStdString(), *t);
    const bool write = isWrite(*t);
    // Inside a transaction even a plain read goes to the writing database, whose held connection
    // sees the changes not yet committed.
    PgDatabase& db = write || m_inTransaction ? m_core.writing(dbid) : m_core.reading(dbid);
    const sqlt::TableInfo* table = nullptr;
    if (!t->targetTable.empty()) {
        table = db.table(t->targetTable);
        // Without a primary key a changed row could not be found again, so its columns are not
        // offered for writing back.
        if (table && table->primaryKey.empty()) table = nullptr;
    }
    Masking masking;
    // Only a local session without any login sees all transfer passwords; logging in, even as
    // administrator, narrows the view.
    masking.showAllSecrets = m_access == bsrv::SessionAccess::Local && m_actor.kind == bsrv::SessionActor::Kind::None;
    // TAB_SITE counts as well, because a SELECT * returns the column without naming it.
    const bool secrets =
        !masking.showAllSecrets && (mentions(sql.toStdString(), "JY_PWD") || mentions(sql.toStdString(), "TAB_SITE"));
    // No retry: rows already handed to the sink cannot be taken back.
    run(db, write, false, [&](PgConn& c) {
        // Read before the main statement is sent, as the connection serves one statement at a
        // time. Without a site, a matching row or a stored hash, ownSiteSecret stays empty and
        // readRows masks them all.
        if (secrets && !m_actor.site.isEmpty()) {
            const PgResult own =
                c.exec("SELECT \"JY_PWD\" FROM \"TAB_SITE\" WHERE \"SITE_NAME\" = $1", {m_actor.site.toStdString()});
            if (own.rows() > 0 && !own.isNull(0, 0)) masking.ownSiteSecret = own.text(0, 0);
        }
        const std::vector<Param> params = write ? nextSequences(c, *t) : std::vector<Param>{};
        c.send(t->sql, params);
        readRows(c, db, *t, table, masking, sink);
    });
}

// Runs one statement and returns the number of rows it changed. A select is accepted too, but its
// rows are dropped and the answer is 0, unless it draws sequence numbers and so runs as a write.
qint64 PgSession::execute(const QString& sql, int dbid) {
    requireLogin();
    const auto t = translate(m_core.writing(dbid), sql);
    checkClientStatement(sql.toStdString(), *t);
    const bool write = isWrite(*t);
    PgDatabase& db = write || m_inTransaction ? m_core.writing(dbid) : m_core.reading(dbid);
    if (!write) {
        run(db, false, false, [&](PgConn& c) { c.exec(t->sql); });
        return 0;
    }
    // The rows' keys come back for the audit trail, which is written by the same statement: the
    // write inside a WITH, its audit entries inserted from what it returns.
    const sqlt::TableInfo* table = db.table(t->targetTable);
    const bool audited =
        t->kind != sqlt::StatementKind::Select && table && !table->primaryKey.empty() && db.table("TAB_AUDIT_TRAIL");
    qint64 affected = 0;
    // Repeated after a conflict only outside the client's transaction, where this statement is all
    // there is to replay. Each try draws its sequence numbers anew, the rollback having returned
    // the earlier ones.
    run(db, true, !m_inTransaction, [&](PgConn& c) {
        const std::vector<Param> params = nextSequences(c, *t);
        std::string text = t->sql;
        if (audited) {
            // The audit values are written into the text as literals, so that the only parameters
            // are the sequence numbers and $1, $2 keep their meaning. Empty becomes NULL.
            // PQescapeLiteral adds the quotes itself and allocates its result, which is copied
            // before it is freed.
            auto literal = [&](const std::string& v) {
                if (v.empty()) return std::string("NULL");
                char* e = PQescapeLiteral(c.get(), v.data(), v.size());
                if (!e) throw PgError(PQerrorMessage(c.get()), {});
                std::string out(e);
                PQfreemem(e);
                return out;
            };
            // Builds an SQL expression, not the text itself: for the keys ID and LINE it joins
            // 'ID=' with the ID and ', LINE=' with the LINE, so a row is logged as "ID=7, LINE=2".
            // The coalesce is needed because one NULL would make the whole text NULL.
            std::string returning, keyText;
            for (size_t i = 0; i < table->primaryKey.size(); ++i) {
                const std::string& k = table->primaryKey[i];
                returning += (i ? ", " : "") + quoted(k);
                keyText += std::string(i ? " || " : "") + literal((i ? ", " : "") + k + "=") +
                           " || coalesce(balance_w." + quoted(k) + "::text, '')";
            }
            const char* actor = m_actor.kind == bsrv::SessionActor::Kind::Employee        ? "employee"
                                : m_actor.kind == bsrv::SessionActor::Kind::Administrator ? "administrator"
                                                                                          : "local";
            text = "WITH balance_w AS (" + withoutSemicolon(text) + " RETURNING " + returning +
                   ") INSERT INTO \"TAB_AUDIT_TRAIL\" (\"AUDIT_TIME\", \"ACTOR_KIND\", \"EMPLOYEE_CODE\","
                   " \"EMPLOYEE_NAME\", \"SITE_NAME\", \"WORKSTATION\", \"TABLE_NAME\", \"KEY_TEXT\", \"CHANGE_KIND\")"
                   " SELECT " +
                   literal(m_core.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()) +
                   "::timestamp, " + literal(actor) + ", " + literal(m_actor.code.toStdString()) + ", " +
                   literal(m_actor.name.toStdString()) + ", " + literal(m_actor.site.toStdString()) + ", " +
                   literal(m_workstation.toStdString()) + ", " + literal(table->name) + ", " + keyText + ", " +
                   literal(kindOf(t->kind)) + " FROM balance_w";
        }
        // When audited, this counts the inserted trail rows. There is one for each row the write
        // returns, so the number is still that of the rows changed.
        affected = c.exec(text, params).affected();
    });
    return affected;
}

// Books a client's change log and reports the refused changes by index, with a reason each. A
// refused change does not stop the others; only an error that concerns the whole transaction
// throws, and then nothing of the log is kept.
remote::ApplyResult PgSession::apply(const remote::ApplyRequest& request) {
    requireLogin();
    PgDatabase& db = m_core.writing(request.dbid);
    const sqlt::TableInfo* table = db.table(request.updateTable.toUpper().toStdString());
    if (request.updateTable.isEmpty() || !table)
        throw RemoteError("cannot save: \"" + request.updateTable.toStdString() + "\" is not a table of the database");
    checkApplyTable(table->name);
    remote::ApplyResult result;
    if (request.changes.isEmpty()) return result;
    PgApplier applier(*table, request.fields);
    // Modifications and deletions have to find their row by its key; a log of inserts alone can do
    // without one.
    for (const remote::ChangeRecord& change : request.changes)
        if (change.kind != remote::ChangeRecord::Kind::Insert) {
            applier.requireKey();
            break;
        }
    // One transaction for the whole change log, a savepoint per change so that a refused one
    // goes alone; run again from the start after a serialization failure or deadlock.
    run(db, true, !m_inTransaction, [&](PgConn& c) {
        // run may call this again after a conflict. The entries and refusals start empty as
        // locals, but the result lives outside and would keep those of the failed try.
        result = {};
        std::vector<AuditEntry> entries;
        // Keyed by the change's index, so refusals come out in the order of the log whatever order
        // they were found in.
        std::map<int, QString> refusals;
        // Notes a change for the trail once it has gone through. An insert has no old values, so
        // its key comes from the new ones; the others are named by the key the row had before.
        auto written = [&](int i) {
            const remote::ChangeRecord& change = request.changes.at(i);
            const bool insert = change.kind == remote::ChangeRecord::Kind::Insert;
            const bool modify = change.kind == remote::ChangeRecord::Kind::Modify;
            entries.push_back({table->name,
                               insert   ? "insert"
                               : modify ? "update"
                                        : "delete",
                               applier.keyText(insert ? change.newValues : change.oldValues),
                               modify ? applier.changedColumns(change) : std::string()});
        };
        // Changes one at a time, in pipelines of up to kPipelineRows, each in its own savepoint.
        // A refused one is rolled back to its savepoint and the pipeline sent again from the
        // change after it.
        constexpr size_t kPipelineRows = 200;
        auto oneByOne = [&](const std::vector<int>& indexes) {
            size_t at = 0;
            while (at < indexes.size()) {
                std::vector<PgConn::Piped> batch;
                std::vector<int> rows;
                // The place of each row in indexes. It can differ from the row's number in the
                // batch, because changes refused while building or without effect are left out.
                std::vector<size_t> positions;
                std::vector<bool> mustHit;
                size_t next = at;
                for (; next < indexes.size() && rows.size() < kPipelineRows; ++next) {
                    const int index = indexes[next];
                    PgApplier::Statement st;
                    try {
                        st = applier.build(request.changes.at(index));
                    } catch (const RemoteError& e) {
                        refusals[index] = QString::fromUtf8(e.what());
                        continue;
                    }
                    if (st.sql.empty()) continue;  // nothing of the table changed
                    // Three statements per row, which the arithmetic below relies on: row k has
                    // its savepoint at 3k, its change at 3k + 1 and its release at 3k + 2.
                    batch.push_back({"SAVEPOINT balance_row", {}});
                    batch.push_back({std::move(st.sql), std::move(st.params)});
                    batch.push_back({"RELEASE SAVEPOINT balance_row", {}});
                    rows.push_back(index);
                    positions.push_back(next);
                    mustHit.push_back(st.mustHit);
                }
                at = next;
                std::optional<PgError> error;
                size_t failedAt = 0;
                const std::vector<PgResult> results = c.pipeline(batch, &error, &failedAt);
                std::vector<int> missing;
                // A row counts only when all three of its results are there. A change that had to
                // hit a row and affected none is set aside, as the database itself reports no
                // error for it.
                for (size_t k = 0; k < rows.size() && 3 * k + 2 < results.size(); ++k) {
                    if (mustHit[k] && results[3 * k + 1].affected() == 0)
                        missing.push_back(rows[k]);
                    else
                        written(rows[k]);
                }
                if (error) {
                    // Failure at statement 7 is row 2 with remainder 1, the change itself, and so
                    // a refusal of that row. Remainder 0 or 2 means a savepoint command failed;
                    // like a conflict, a lost connection or a cancel, that is no fault of the row
                    // and ends the whole try.
                    const size_t k = failedAt / 3;
                    if (failedAt % 3 != 1 || error->retryable() || error->connectionLost() ||
                        error->sqlstate == "57014")
                        throw *error;
                    c.exec("ROLLBACK TO SAVEPOINT balance_row");
                    refusals[rows[k]] = QString::fromStdString(applier.refusal(*error, request.changes.at(rows[k])));
                    at = positions[k] + 1;  // the changes after it did not run
                }
                // missingRow is given the connection, so it waits until the savepoint is restored:
                // an aborted transaction would refuse its statements.
                for (int m : missing)
                    refusals[m] = QString::fromStdString(applier.missingRow(c, request.changes.at(m)));
            }
        };
        const int count = int(request.changes.size());
        auto isInsert = [&](int k) { return request.changes.at(k).kind == remote::ChangeRecord::Kind::Insert; };
        int i = 0;
        // Keeps the order of the log, since a later change may depend on an earlier one. Insert,
        // insert, modify, delete, insert becomes a bulk insert of two, a pipeline of two and a
        // single insert.
        while (i < count) {
            std::vector<int> indexes;
            if (!isInsert(i)) {
                for (; i < count && !isInsert(i); ++i) indexes.push_back(i);
                oneByOne(indexes);
                continue;
            }
            // A run of inserts as one statement in a savepoint of its own. When the database
            // refuses it, the run goes again one by one, so that exactly the refused rows come
            // back with their own reasons and the others are booked once.
            std::vector<PgApplier::InsertRow> cells;
            // A run longer than bulkRows is continued by the next turn of the outer loop. An
            // insert that cannot be built is refused at once and leaves the run intact.
            for (; i < count && isInsert(i) && indexes.size() < applier.bulkRows(); ++i) {
                try {
                    cells.push_back(applier.insertRow(request.changes.at(i)));
                    indexes.push_back(i);
                } catch (const RemoteError& e) {
                    refusals[i] = QString::fromUtf8(e.what());
                }
            }
            if (indexes.size() > 1) {
                const PgApplier::Statement st = applier.insertMany(cells);
                if (!st.sql.empty()) {
                    c.exec("SAVEPOINT balance_rows");
                    try {
                        c.exec(st.sql, st.params);
                        c.prepend("RELEASE SAVEPOINT balance_rows");
                        for (int index : indexes) written(index);
                        continue;
                    } catch (const PgError& e) {
                        // These errors concern the whole transaction, so repeating the rows one by
                        // one could not help.
                        if (e.retryable() || e.connectionLost() || e.sqlstate == "57014") throw;
                        c.exec("ROLLBACK TO SAVEPOINT balance_rows");
                    }
                }
            }
            // Takes a lone insert, a run for which no bulk statement was built and a run the
            // database refused as a whole. With no index left it does nothing.
            oneByOne(indexes);
        }
        for (const auto& [index, message] : refusals) {
            result.refused.append(index);
            result.messages.append(message);
        }
        // Last in the transaction, when only changes that went through have an entry.
        flushAudit(c, entries);
    });
    return result;
}

// Only sets the flag. Connections are opened and BEGIN is queued when a command first needs a
// database.
void PgSession::startTransaction() {
    requireLogin();
    if (m_inTransaction) throw RemoteError("a transaction is already open");
    m_inTransaction = true;
}

void PgSession::commit() {
    requireLogin();
    if (!m_inTransaction) throw RemoteError("no transaction is open");
    // The databases commit one after another. Each leaves m_held right after its own COMMIT, so
    // that rollbackAll, after a failure, reaches only those still open. A transaction that touched
    // no database just clears the flag.
    for (auto it = m_held.begin(); it != m_held.end();) {
        Held& h = *it->second;
        try {
            h.conn->exec("COMMIT");
        } catch (const PgError& e) {
            const bool first = it == m_held.begin();
            rollbackAll();
            if (e.connectionLost()) throw RemoteError(first ? kLostAtCommit : kLostInTransaction);
            throw RemoteError(refusalText(e) + " (the transaction was rolled back)");
        }
        h.db->release(std::move(h.conn));
        it = m_held.erase(it);
    }
    m_inTransaction = false;
}

// Accepted without an open transaction too, unlike commit.
void PgSession::rollback() {
    requireLogin();
    rollbackAll();
}

QDateTime PgSession::serverTime() {
    requireLogin();
    return m_core.now();
}

namespace {
bauth::LoginOptions loginOptions(const PgCore& core, bsrv::SessionAccess access, const QString& workstation) {
    bauth::LoginOptions options;
    options.maxFailures = core.options().loginMaxFailures;
    options.lockSeconds = core.options().loginLockSeconds;
    // Holds the core by reference, so the options must not outlive it.
    options.clock = [&core] { return core.now(); };
    if (access == bsrv::SessionAccess::Remote) {
        // the client's address, whatever port it came from
        QString peer = workstation.left(workstation.lastIndexOf(QLatin1Char(':')));
        // The port is cut at the last colon, as an IPv6 address has colons of its own and stands
        // in brackets: "[x]:5000" becomes "[x]" and then "x".
        if (peer.startsWith(QLatin1Char('[')) && peer.endsWith(QLatin1Char(']'))) peer = peer.mid(1, peer.size() - 2);
        options.peer = peer;
    }
    return options;
}

// The administrator right is not part of the answer; the callers take it from the result and keep
// it in the session's actor.
remote::EmployeeLogin loginAnswer(const bauth::LoginResult& r) {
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

// The trail's entry for a change the server's own statements make on the employee logins.
PgAuditHook auditAs(const bsrv::SessionActor& actor, const QString& workstation, const QDateTime& at) {
    // Everything is captured by value, so the hook can outlive the caller's variables, and all
    // entries written through one hook carry the same time.
    return [actor, workstation, at](PgConn& c, const QString& table, const QString& key, const char* kind,
                                    const QString& columns) {
        auto orNull = [](const QString& v) { return v.isEmpty() ? Param() : Param(v.toStdString()); };
        c.exec(
            "INSERT INTO \"TAB_AUDIT_TRAIL\" (\"AUDIT_TIME\", \"ACTOR_KIND\", \"EMPLOYEE_CODE\", \"EMPLOYEE_NAME\","
            " \"SITE_NAME\", \"WORKSTATION\", \"TABLE_NAME\", \"KEY_TEXT\", \"CHANGE_KIND\", \"CHANGED_COLUMNS\")"
            " VALUES ($1::timestamp, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
            {at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(),
             std::string(actor.kind == bsrv::SessionActor::Kind::Administrator ? "administrator" : "employee"),
             orNull(actor.code), orNull(actor.name), orNull(actor.site), orNull(workstation), table.toStdString(),
             key.toStdString(), std::string(kind), orNull(columns)});
    };
}

}  // namespace

// Works without requireLogin, being the way to fulfil it, and on a connection of its own, so that
// the counting of wrong passwords does not depend on a transaction the session has open.
remote::EmployeeLogin PgSession::loginEmployee(const QString& site, const QString& code, const QString& password) {
    remote::EmployeeLogin answer;
    bool administrator = false;
    PgDatabase& db = m_core.main();
    std::unique_ptr<PgConn> c;
    try {
        c = db.acquire();
    } catch (const PgError& e) {
        throw RemoteError(connectText(e));
    }
    Borrowed b{db, std::move(c)};
    try {
        const bauth::LoginResult r =
            bpg::loginEmployee(*b.conn, loginOptions(m_core, m_access, m_workstation), site, code, password);
        answer = loginAnswer(r);
        administrator = r.employee.administrator;
    } catch (const PgError& e) {
        // A lost connection gets its own text; other database errors go through serverFailure
        // instead of being shown as a refusal of the login.
        throw RemoteError(e.connectionLost() ? std::string(kLost)
                                             : bsrv::serverFailure("employee login failed", e.what()));
    }
    // A refused login leaves the session with the actor it had before.
    if (answer.accepted)
        m_actor = bsrv::SessionActor{bsrv::SessionActor::Kind::Employee, answer.code, answer.name, answer.site,
                                     administrator};
    return answer;
}

// Usable before any login, because an employee who must change the password is not logged in yet.
// The old password stands in for the login, and success binds the employee to the session.
remote::EmployeeLogin PgSession::changePassword(const QString& site, const QString& code, const QString& oldPassword,
                                                const QString& newPassword) {
    if (m_interrupted) throw RemoteError(kEnded);
    // The change commits on a connection of its own; this session's transaction could hold the
    // employee's row it waits for.
    if (m_inTransaction) throw RemoteError("请先结束当前事务再修改密码 (a transaction is open)");
    remote::EmployeeLogin answer;
    bool administrator = false;
    PgDatabase& db = m_core.main();
    std::unique_ptr<PgConn> c;
    try {
        c = db.acquire();
    } catch (const PgError& e) {
        throw RemoteError(connectText(e));
    }
    Borrowed b{db, std::move(c)};
    try {
        // The trail names the employee, who is not bound to the session yet.
        const QDateTime at = m_core.now();
        // Runs inside the change's transaction. The name is looked up on the same connection and
        // logged as NULL when no such employee is found.
        const auto audit = [&](PgConn& conn, const QString& table, const QString& key, const char* kind,
                               const QString& columns) {
            const PgResult n = conn.exec("SELECT \"EMPLOYEE_NAME\" FROM \"TAB_EMPLOYEE\" WHERE \"EMPLOYEE_CODE\" = $1",
                                         {code.trimmed().toStdString()});
            const QString name = n.rows() > 0 ? QString::fromStdString(n.text(0, 0)) : QString();
            auditAs(bsrv::SessionActor{bsrv::SessionActor::Kind::Employee, code.trimmed(), name, site.trimmed(), false},
                    m_workstation, at)(conn, table, key, kind, columns);
        };
        const bauth::LoginResult r = bpg::changePassword(*b.conn, loginOptions(m_core, m_access, m_workstation), site,
                                                         code, oldPassword, newPassword, audit);
        answer = loginAnswer(r);
        administrator = r.employee.administrator;
    } catch (const PgError& e) {
        throw RemoteError(e.connectionLost() ? std::string(kLost)
                                             : bsrv::serverFailure("password change failed", e.what()));
    }
    // Only now does the session act as this employee; after a refusal the actor is unchanged.
    if (answer.accepted) {
        qCInfo(lcPgSession, "employee \"%s\" changed the password from %s", qPrintable(answer.code),
               qPrintable(m_workstation));
        m_actor = bsrv::SessionActor{bsrv::SessionActor::Kind::Employee, answer.code, answer.name, answer.site,
                                     administrator};
    }
    return answer;
}

// Passes an administrator login without a query and asks the database about an employee. The
// directory gets no audit hook, as it is only read here.
void PgSession::requireAdministrator(PgConn& c) const {
    if (m_actor.kind == bsrv::SessionActor::Kind::Administrator) return;
    // Read again at each command: a right taken away (or an employee disabled) counts from then
    // on, not from the next login.
    if (m_actor.kind == bsrv::SessionActor::Kind::Employee &&
        PgEmployeeDirectory(c, nullptr).isAdministrator(m_actor.code))
        return;
    qCWarning(lcPgSession, "employee administration refused for \"%s\" from %s", qPrintable(m_actor.code),
              qPrintable(m_workstation));
    throw RemoteError("只有管理员可以维护职员和登录密码 (administrators only)");
}

// Carries out one command on the employee logins. The right is checked on the connection that then
// does the work, before the directory able to write is built.
remote::EmployeeCommandResult PgSession::administerEmployees(const remote::EmployeeCommand& command) {
    requireLogin();
    // The change commits on its own connection; a transaction of this session could hold the rows
    // it waits for.
    if (m_inTransaction) throw RemoteError("请先结束当前事务再维护职员 (a transaction is open)");
    using A = remote::EmployeeCommand::Action;
    remote::EmployeeCommandResult result;
    const QString code = command.code.trimmed();
    PgDatabase& db = m_core.main();
    std::unique_ptr<PgConn> c;
    try {
        c = db.acquire();
    } catch (const PgError& e) {
        throw RemoteError(connectText(e));
    }
    Borrowed b{db, std::move(c)};
    try {
        requireAdministrator(*b.conn);
        PgEmployeeDirectory directory(*b.conn, auditAs(m_actor, m_workstation, m_core.now()));
        result = bsrv::runEmployeeCommand(directory, command, m_actor);
    } catch (const bauth::EmployeeRefusal& e) {
        throw RemoteError(e.what());
    } catch (const RemoteError&) {
        throw;
    } catch (const PgError& e) {
        throw RemoteError(e.connectionLost() ? std::string(kLost)
                                             : bsrv::serverFailure("employee administration failed", e.what()));
    } catch (const std::exception& e) {
        throw RemoteError(bsrv::serverFailure("employee administration failed", e.what()));
    }
    // Reached only when the command succeeded. Listing changes nothing and is not logged.
    if (command.action != A::List)
        qCInfo(lcPgSession, "%s \"%s\": employee %s %s",
               m_actor.kind == bsrv::SessionActor::Kind::Administrator ? "administrator" : "employee",
               qPrintable(m_actor.code), bsrv::employeeActionName(command.action), qPrintable(code));
    return result;
}

// Decided by the core's administrator login; no database connection is taken here. A refusal
// leaves the session's actor as it was.
remote::EmployeeLogin PgSession::loginAdministrator(const QString& name, const QString& password) {
    const remote::EmployeeLogin answer = bsrv::administratorLogin(m_core, name, password);
    if (!answer.accepted) {
        qCWarning(lcPgSession, "administrator login refused");
        return answer;
    }
    qCInfo(lcPgSession, "administrator \"%s\" logged in from %s", qPrintable(answer.code), qPrintable(m_workstation));
    // The code serves as the name too, and there is no site. queryInto therefore finds no own hash
    // for an administrator and masks every transfer password.
    m_actor = bsrv::SessionActor{bsrv::SessionActor::Kind::Administrator, answer.code, answer.code, QString(), true};
    return answer;
}

}  // namespace bpg
