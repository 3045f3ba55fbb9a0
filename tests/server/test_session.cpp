// The server core on a real database file: queries, statements, apply of change
// logs, refusals, transactions and concurrency between sessions.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <thread>

#include "bsrv/servercore.h"
#include "bsrv/session.h"
#include "statementcache.h"
#include "statementguard.h"
#include "testdatabase.h"

using platform::ApplyRequest;
using platform::ChangeRecord;
using platform::FieldType;
using platform::RemoteError;

namespace {

// Every test gets a database of its own and a server core opened on it. Sessions work through
// core, while db looks at the same file over another connection, so a check through db sees what
// was really committed and not what a session believes it wrote.
class SessionTest : public ::testing::Test {
protected:
    SessionTest() : core(db.path(), options()) {}
    static bsrv::CoreOptions options() {
        bsrv::CoreOptions o;
        // Short enough to keep the busy test quick, long enough for a writer to outlast a lock
        // held for 100 ms. That test relies on both, so a new value must stay well above the
        // commit delay used there.
        o.writeWaitMs = 300;
        // The clock stands still, and its 400 ms are deliberate: sysdate and serverTime are
        // expected as 14:30:15, so a time that kept its fraction would fail the comparison.
        o.clock = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15, 400)); };
        return o;
    }
    // Must stay declared before core: members are built in this order, so the file exists when
    // core receives its path, and core is destroyed before the database under it.
    TestDatabase db;
    bsrv::ServerCore core;
};

// The fields of a detail data set opened the way the entry forms open it.
ApplyRequest detailRequest(bsrv::Session& s) {
    // The condition 1=0 returns no rows but still describes the columns, which is all an insert
    // needs. The column order fixes the positions that insertDetail and the tests use for their
    // values.
    const platform::RowSet rs = s.query(
        "select GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, CENTER_NAME, "
        "SITE_NAME, BL_CONFIRM, REMARK from TAB_BALANCE_DETAIL where 1=0",
        0);
    ApplyRequest r;
    // This text could not run as SQL, yet the applies below succeed with it, so what they write is
    // settled by updateTable and fields.
    r.commandText = QStringLiteral("select … from TAB_BALANCE_DETAIL");
    r.updateTable = rs.updateTable;
    r.fields = rs.fields;
    return r;
}

// Builds one insert for the fields of detailRequest. The values are matched by position: 0 is
// GUID, 1 the date, 3 and 4 the two amounts, 6 the site, 7 BL_CONFIRM and 8 REMARK. Tests
// overwrite single positions to spoil a row, so a column added to the select must be added here at
// the same place.
ChangeRecord insertDetail(const QString& guid, const QString& site, double money, const QString& remark = {}) {
    ChangeRecord c;
    c.kind = ChangeRecord::Kind::Insert;
    // Both amounts are the same and BL_CONFIRM is 1, so the ledger books the row as soon as it is
    // inserted.
    c.newValues = {guid,
                   QDateTime(QDate(2026, 3, 5), QTime(9, 15, 0)),
                   QStringLiteral("存款"),
                   money,
                   money,
                   QStringLiteral("中心A"),
                   site,
                   qint64(1),
                   remark};
    return c;
}

TEST_F(SessionTest, QueryReportsNamesTypesAndWhatApplyMayWrite) {
    auto s = core.openSession();
    ASSERT_EQ(s->execute(detailInsert("G1", "网点1", 120.5), 0), 1);
    // Mixes the cases that decide whether a column can be written back: plain columns of the first
    // table, a column of the joined table, a renamed column and a subselect. The expectations
    // below address them by position, 0 to 7.
    const platform::RowSet rs = s->query(
        "select d.GUID, d.BALANCE_DATE, d.BALANCE_CONFIRM_MONEY, d.BALANCE_ORDER, d.REMARK, s.TYPE, "
        "d.SITE_NAME as SITE, (select count(*) from TAB_SITE) N from TAB_BALANCE_DETAIL d, TAB_SITE s "
        "where s.SITE_NAME = d.SITE_NAME",
        0);
    // With two tables joined, the detail table is the one an apply would write to.
    EXPECT_EQ(rs.updateTable, "TAB_BALANCE_DETAIL");
    ASSERT_EQ(rs.rows.size(), 1);
    ASSERT_EQ(rs.fields.size(), 8);
    const platform::Row& row = rs.rows.at(0);

    EXPECT_EQ(rs.fields[0].name, "GUID");
    EXPECT_TRUE(rs.fields[0].key);
    EXPECT_TRUE(rs.fields[0].inUpdateTable);
    EXPECT_EQ(rs.fields[1].type, FieldType::DateTime);
    EXPECT_EQ(row[1].toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(10, 0, 0)));
    EXPECT_EQ(rs.fields[2].type, FieldType::Float);
    EXPECT_DOUBLE_EQ(row[2].toDouble(), 120.5);
    EXPECT_FALSE(rs.fields[2].key);
    EXPECT_EQ(row[3].toLongLong(), 1);  // the ledger booked it
    EXPECT_EQ(rs.fields[4].type, FieldType::String);
    // REMARK was not given in the insert, so it must arrive as a null value and not as empty text.
    EXPECT_TRUE(row[4].isNull());
    // Columns of other tables and renamed columns are not written back.
    EXPECT_FALSE(rs.fields[5].inUpdateTable);
    EXPECT_EQ(row[5].toString(), "网点");
    EXPECT_FALSE(rs.fields[6].inUpdateTable);
    // The count has no declared column behind it, yet it must still be reported as a whole number.
    EXPECT_EQ(rs.fields[7].type, FieldType::Integer);
}

TEST_F(SessionTest, QueryWithoutTableOrOnUnknownTable) {
    auto s = core.openSession();
    const platform::RowSet rs = s->query("select sysdate, 1+2 as N, 0.1+0.2 as F from dual", 0);
    // Nothing is read from a real table, so there is nothing an apply could write to.
    EXPECT_TRUE(rs.updateTable.isEmpty());
    EXPECT_EQ(rs.fields[0].type, FieldType::DateTime);
    EXPECT_EQ(rs.rows[0][0].toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15)));
    // Both sums are plain expressions without a declared column type: 1+2 must come out as
    // Integer, 0.1+0.2 as Float.
    EXPECT_EQ(rs.fields[1].type, FieldType::Integer);
    EXPECT_EQ(rs.rows[0][1].toLongLong(), 3);
    EXPECT_EQ(rs.fields[2].type, FieldType::Float);
    EXPECT_EQ(s->serverTime(), QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15)));
    EXPECT_THROW(s->query("select * from NO_SUCH_TABLE", 0), RemoteError);
}

TEST_F(SessionTest, ExecuteCountsRowsAndPassesLedgerRefusals) {
    auto s = core.openSession();
    // The last value, 0, leaves the detail unconfirmed. Both rows are then matched by the update
    // below, which therefore reports 2.
    EXPECT_EQ(s->execute(detailInsert("G1", "网点1", 10, 0), 0), 1);
    EXPECT_EQ(s->execute(detailInsert("G2", "网点1", 20, 0), 0), 1);
    EXPECT_EQ(s->execute("update TAB_BALANCE_DETAIL set REMARK = 'x' where SITE_NAME = '网点1'", 0), 2);
    try {
        s->execute(detailInsert("G3", "网点9", 5), 0);
        // Without this line the test would pass silently if the insert were accepted, because the
        // catch block would just not run.
        FAIL() << "a detail without an enabled account was accepted";
    } catch (const RemoteError& e) {
        // The ledger's own words have to reach the client: the message must name the site and the
        // centre whose account was not found.
        EXPECT_NE(std::string(e.what()).find("网点9"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("中心A"), std::string::npos) << e.what();
    }
    // G1 and G2 are there and the refused G3 left nothing behind.
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 2);
    EXPECT_THROW(s->query(detailInsert("G4", "网点1", 1), 0), RemoteError) << "query must refuse an insert";
}

// Had one statement been evaluated twice, the second value would be ahead by more than 1. The two
// texts are identical, so this also holds that a repeated text draws a new number instead of
// returning the earlier one.
TEST_F(SessionTest, SequencesAdvanceOncePerStatement) {
    auto s = core.openSession();
    const qint64 a = s->query("select transfer_order.nextval from dual", 0).rows[0][0].toLongLong();
    const qint64 b = s->query("select transfer_order.nextval from dual", 0).rows[0][0].toLongLong();
    EXPECT_EQ(b, a + 1);
}

// Text the server must never run, whichever layer refuses it.
class RefusedStatement : public SessionTest, public ::testing::WithParamInterface<const char*> {};

// Runs each text through both entry points, since execute and query must refuse it alike, and then
// looks for traces of it in the database file and its directory.
TEST_P(RefusedStatement, IsRefusedAndChangesNothing) {
    auto s = core.openSession();
    const QString attachTarget = db.dir() + "/other.db";
    QString sql = QString::fromUtf8(GetParam());
    // The attach text carries $DIR as a placeholder because the directory is known only at run
    // time. After this it points at attachTarget, where an attach that went through would leave a
    // file.
    sql.replace("$DIR", db.dir());
    EXPECT_THROW(s->execute(sql, 0), RemoteError) << GetParam();
    EXPECT_THROW(s->query(sql, 0), RemoteError) << GetParam();
    EXPECT_EQ(db.count("TAB_SITE"), 4);
    // The statements that would create something call it X, so one lookup covers both the table
    // and the index.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'X'"), "0");
    EXPECT_FALSE(QFile::exists(attachTarget));
    EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "wal");
    // The session is still usable afterwards.
    EXPECT_EQ(s->query("select count(*) from TAB_SITE", 0).rows[0][0].toLongLong(), 4);
}

// Besides plain schema changes the list holds forms that are easy to miss: two statements in one
// text, a second one behind a comment that ends at the line break, transaction control that
// belongs to the session's own methods, writes to the schema table, and text that is empty or only
// blanks.
INSTANTIATE_TEST_SUITE_P(Statements, RefusedStatement,
                         ::testing::Values("create table X (A number)", "drop table TAB_SITE",
                                           "alter table TAB_SITE add X number", "create index X on TAB_SITE (TYPE)",
                                           "pragma journal_mode=delete", "pragma writable_schema=1",
                                           "attach database '$DIR/other.db' as X", "begin", "commit", "rollback",
                                           "savepoint X", "vacuum", "delete from TAB_SITE; drop table TAB_SITE",
                                           "delete from TAB_SITE -- x\n; drop",
                                           "select load_extension('libx') from dual", "delete from sqlite_master",
                                           "insert into sqlite_master values ('table','X','X',0,'')", "", "   "));

TEST_F(SessionTest, ApplyWritesEachChangeOnItsOwnAndReportsRefusals) {
    auto s = core.openSession();
    ApplyRequest r = detailRequest(*s);
    ASSERT_EQ(r.updateTable, "TAB_BALANCE_DETAIL");
    // The middle change names a site without an account. The good ones on either side show that a
    // refusal neither undoes what came before nor stops what follows.
    r.changes = {insertDetail("A1", "网点1", 100), insertDetail("A2", "网点9", 50), insertDetail("A3", "网点2", 25)};
    const platform::ApplyResult result = s->apply(r);
    // Refusals are positions in r.changes counted from 0, and messages runs parallel to it, so
    // messages[0] belongs to change 1.
    ASSERT_EQ(result.refused, QList<int>{1});
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_TRUE(result.messages[0].contains("网点9")) << result.messages[0].toStdString();
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID IN ('A1','A3')"), 2);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'A2'"), 0);
    // The written rows went through the ledger.
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "100");
    // Dates are stored as the fixed text form.
    EXPECT_EQ(db.scalar("SELECT BALANCE_DATE FROM TAB_BALANCE_DETAIL WHERE GUID = 'A1'"), "2026-03-05 09:15:00");
}

TEST_F(SessionTest, RepeatedApplyReusesTheConnectionsStatementsUntilTheSchemaChanges) {
    // Opens and ends a session for every call, so a statement that is reused must have outlived
    // the session that compiled it.
    auto apply = [&](const QString& guid, const QString& remark) {
        auto s = core.openSession();  // a new session borrows the same pooled connection
        ApplyRequest r = detailRequest(*s);
        r.changes = {insertDetail(guid, QStringLiteral("网点1"), 10, remark)};
        return s->apply(r);
    };
    ASSERT_TRUE(apply("R0", "一").refused.isEmpty());
    // The count is shared by all caches of the process, so only differences between two readings
    // mean anything. R0 has already compiled what the insert needs, which makes this the level
    // that R1 to R3 must not raise.
    const long long warm = bsrv::StatementCache::prepareCount();
    for (const char* guid : {"R1", "R2", "R3"}) ASSERT_TRUE(apply(guid, "一").refused.isEmpty());
    EXPECT_EQ(bsrv::StatementCache::prepareCount(), warm) << "the insert and its triggers were compiled again";
    // Four rows, R0 to R3, at 10 each make the 40 expected in the account: reused statements still
    // ran their triggers with fresh values.
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID LIKE 'R%'"), 4);
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "40");

    // Another program migrates the file: the statements compiled before are dropped, and the
    // next apply runs the new trigger.
    {
        bstore::OpenOptions o;
        o.create = false;
        // A connection outside the server core, so the core gets no notice of the change except
        // through the database file itself.
        bstore::Database migration(db.path().toStdString(), o);
        migration.exec(
            "CREATE TRIGGER TRG_TEST_REMARK BEFORE INSERT ON TAB_BALANCE_DETAIL "
            "WHEN NEW.REMARK = '禁止' BEGIN SELECT RAISE(ABORT, '备注不允许'); END");
    }
    const long long before = bsrv::StatementCache::prepareCount();
    // This refusal can only come from the new trigger, since the same insert with another remark
    // was accepted before and is accepted again as R5.
    EXPECT_EQ(apply("R4", "禁止").refused, QList<int>{0});
    // Only a rise is asked for, because how many statements have to be compiled again depends on
    // the triggers involved.
    EXPECT_GT(bsrv::StatementCache::prepareCount(), before);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'R4'"), 0);
    ASSERT_TRUE(apply("R5", "一").refused.isEmpty());

    // Statements of execute, and the sequence increment they bind, are kept too.
    auto s = core.openSession();
    // Warms up execute first, so that the reading on the next line already includes what this
    // insert had to compile.
    ASSERT_EQ(s->execute(detailInsert("X1", "网点1", 1), 0), 1);
    const long long executed = bsrv::StatementCache::prepareCount();
    auto again = core.openSession();
    EXPECT_EQ(again->execute("update TAB_BALANCE_DETAIL set REMARK = 'x' where GUID = 'X1'", 0), 1);
    EXPECT_EQ(again->execute("update TAB_BALANCE_DETAIL set REMARK = 'x' where GUID = 'X1'", 0), 1);
    // The update text is new for the first call, which costs one compilation. The second call
    // costs none, which gives executed + 1.
    EXPECT_EQ(bsrv::StatementCache::prepareCount(), executed + 1);
}

TEST(StatementCache, KeepsTheMostRecentTextsAndGivesStatementsBackClean) {
    TestDatabase db;
    bstore::OpenOptions o;
    o.create = false;
    bstore::Database conn(db.path().toStdString(), o);
    // The guard is tied to the same connection as the cache and must exist before it, because the
    // cache is built with it.
    bsrv::StatementGuard guard(conn.handle());
    bsrv::StatementCache cache(conn.handle(), guard, 2);
    auto prepares = [&](const char* sql) {
        const long long before = bsrv::StatementCache::prepareCount();
        // The lease is a temporary that ends with this statement, so the compiled statement is
        // back in the cache before the next text is asked for.
        cache.lease(sql);
        return bsrv::StatementCache::prepareCount() - before;
    };
    // Traced with room for two: 1 and 2 are compiled, asking for 1 again leaves 2 as the oldest, 3
    // pushes out 2, 1 is still there, 2 is compiled again and pushes out 3, and 3 in turn pushes
    // out 1. Dropping by age of entry instead of last use would fail at the second repeat of 1.
    struct Case {
        const char* sql;
        long long prepares;
    };
    // Capacity 2: the least recently used text goes first.
    for (const Case& c : {Case{"SELECT 1", 1}, Case{"SELECT 2", 1}, Case{"SELECT 1", 0}, Case{"SELECT 3", 1},
                          Case{"SELECT 1", 0}, Case{"SELECT 2", 1}, Case{"SELECT 3", 1}})
        EXPECT_EQ(prepares(c.sql), c.prepares) << c.sql;
    EXPECT_EQ(cache.size(), 2u);

    // Back reset, without its bindings; two leases of one text at once are two statements.
    {
        bsrv::StatementCache::Lease a = cache.lease("SELECT ?1");
        bsrv::StatementCache::Lease b = cache.lease("SELECT ?1");
        // A statement handle has one set of bindings and one position, so two holders sharing it
        // would disturb each other.
        EXPECT_NE(a.get(), b.get());
        sqlite3_bind_int(a.get(), 1, 5);
        // The lease ends while the statement stands on a row, so the reset has to come from the
        // cache and not from a run to the end.
        ASSERT_EQ(a.step(), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(a.get(), 0), 5);
    }
    bsrv::StatementCache::Lease again = cache.lease("SELECT ?1");
    EXPECT_FALSE(sqlite3_stmt_busy(again.get()));
    ASSERT_EQ(again.step(), SQLITE_ROW);
    // An unbound parameter reads as NULL in SQLite. A 5 here would be a value left over from the
    // earlier holder.
    EXPECT_EQ(sqlite3_column_type(again.get(), 0), SQLITE_NULL);

    // The guard's refusal is not kept: the text is refused again, and a client text is not
    // served the statement compiled for the core's own use.
    EXPECT_THROW(cache.lease("PRAGMA user_version"), platform::RemoteError);
    EXPECT_THROW(cache.lease("PRAGMA user_version"), platform::RemoteError);
    // WHERE 0 matches no row, and the text is only compiled, never stepped, so nothing but the
    // guard's decision is tested.
    const char* const serverOnly = "UPDATE ORA_SEQUENCES SET VALUE = VALUE WHERE 0";
    {
        // While this object lives the guard lets the core's own statements through. The block ends
        // it before the same text is asked for again, now as a client would.
        bsrv::StatementGuard::Internal internal(guard);
        EXPECT_NO_THROW(cache.lease(serverOnly));
    }
    // The text was compiled a moment ago, so a lookup by text alone would hand it out here without
    // asking the guard.
    EXPECT_THROW(cache.lease(serverOnly), platform::RemoteError);
}

TEST(SessionApply, LongRunOfDetailInsertsGivesWhatRowByRowGives) {
    // 60 inserts with bad rows among them: no account, a key given twice, text that is no
    // number, a pending row. One apply books them as one run; the same changes applied in
    // pieces too short for a run go row by row through the triggers.
    QList<ChangeRecord> changes;
    for (int i = 0; i < 60; ++i) {
        // Sites alternate and the amounts run from -3 to 4.5 in steps of 1.25, so two accounts
        // move in both directions and a booking out of order changes the balances in between.
        ChangeRecord c =
            insertDetail(QStringLiteral("R%1").arg(i), i % 2 ? QStringLiteral("网点1") : QStringLiteral("网点2"),
                         (i % 7) * 1.25 - 3, QStringLiteral("第%1行").arg(i));
        // Hits rows 5, 18, 31, 44 and 57.
        if (i % 13 == 5) c.newValues[6] = QStringLiteral("网点9");
        // R3 was written by row 3. In the pieces it lies in an earlier apply, in the whole run in
        // the same one, and both must refuse the second use.
        if (i == 20) c.newValues[0] = QStringLiteral("R3");
        if (i == 33) c.newValues[3] = QStringLiteral("十元");
        // Rows 9, 19, 29, 39, 49 and 59 are stored without being booked. None of them is one of
        // the bad rows.
        if (i % 10 == 9) c.newValues[7] = qint64(0);
        changes.append(c);
    }
    TestDatabase bulkDb, rowDb;
    bsrv::CoreOptions o;
    // These cores use the default options and not the fixture's fixed clock, which does no harm
    // because the columns compared below hold no times.
    bsrv::ServerCore bulkCore(bulkDb.path(), o), rowCore(rowDb.path(), o);
    auto bulk = bulkCore.openSession();
    auto rows = rowCore.openSession();

    // One description serves both sessions, since the two databases have the same tables. Only
    // r.changes is exchanged between the applies.
    ApplyRequest r = detailRequest(*bulk);
    r.changes = changes;
    const platform::ApplyResult whole = bulk->apply(r);

    platform::ApplyResult pieces;
    for (int first = 0; first < changes.size(); first += 10) {
        r.changes = changes.mid(first, 10);
        const platform::ApplyResult part = rows->apply(r);
        for (int k = 0; k < part.refused.size(); ++k) {
            // Each piece counts its refusals from 0. Adding the piece's first position turns them
            // back into positions of the whole list: row 33 is position 3 of the piece that starts
            // at 30.
            pieces.refused.append(first + part.refused[k]);
            pieces.messages.append(part.messages[k]);
        }
    }
    // The five rows without an account plus the repeated key at 20 and the text amount at 33, in
    // the order of the changes.
    EXPECT_EQ(whole.refused, (QList<int>{5, 18, 20, 31, 33, 44, 57}));
    EXPECT_EQ(whole.refused, pieces.refused);
    EXPECT_EQ(whole.messages, pieces.messages);
    EXPECT_TRUE(whole.messages[0].contains("网点9")) << whole.messages[0].toStdString();

    // quote() keeps a null visible as the word NULL. Without it one null would turn the whole
    // joined text of a row into null, and group_concat would leave that row out unnoticed. It also
    // tells stored text from stored numbers.
    const std::string all =
        "SELECT group_concat(x, ' ') FROM (SELECT GUID || ':' || quote(BALANCE_ORDER) || ':' || "
        "quote(BALANCE_BACK_CONFIRM_MONEY) || ':' || quote(BL_LEDGER) || ':' || quote(REMARK) AS x "
        "FROM TAB_BALANCE_DETAIL ORDER BY GUID)";
    EXPECT_EQ(bulkDb.scalar(all), rowDb.scalar(all));
    for (const char* q : {"SELECT group_concat(SITE_NAME || CONFIRM_MONEY || '/' || LAST_BALANCE_ORDER) FROM "
                          "(SELECT * FROM TAB_BALANCE_ACCOUNT ORDER BY SITE_NAME)",
                          "SELECT group_concat(SITE_NAME || BALANCE_CONFIRM_MONEY || '/' || DETAIL_COUNT) FROM "
                          "(SELECT * FROM TAB_BALANCE_SUM ORDER BY SITE_NAME)",
                          "SELECT group_concat(SITE_NAME || BALANCE_CONFIRM_MONEY || '/' || BALANCE_ORDER) FROM "
                          "(SELECT * FROM TAB_BALANCE_SITEDAY_MONEY ORDER BY SITE_NAME)"})
        EXPECT_EQ(bulkDb.scalar(q), rowDb.scalar(q)) << q;
    // 60 changes less 7 refused. Comparing the two databases alone would not notice rows absent
    // from both.
    EXPECT_EQ(bulkDb.count("TAB_BALANCE_DETAIL"), 53);

    // The session's rules are back on after the run: a client still cannot write a daily sum.
    EXPECT_THROW(bulk->execute("update TAB_BALANCE_SUM set DETAIL_COUNT = 0", 0), RemoteError);
}

TEST_F(SessionTest, ApplyInsertStoresEmptyTextAsNullAndNumbersAsNumbers) {
    auto s = core.openSession();
    ApplyRequest r = detailRequest(*s);
    // The remark is empty but not null, the way a cleared input field arrives.
    ChangeRecord c = insertDetail("E1", "网点1", 0, QString(""));
    c.newValues[3] = QStringLiteral("12.5");  // typed into a grid as text
    c.newValues[4] = QStringLiteral("12.5");
    c.newValues[1] = QStringLiteral("2026-03-05");  // a date without its time
    r.changes = {c};
    ASSERT_TRUE(s->apply(r).refused.isEmpty());
    EXPECT_EQ(db.scalar("SELECT REMARK IS NULL FROM TAB_BALANCE_DETAIL WHERE GUID = 'E1'"), "1");
    // The amount went in as text, so "real" shows that it was stored as a number and not as the
    // characters typed.
    EXPECT_EQ(db.scalar("SELECT typeof(BALANCE_CONFIRM_MONEY) FROM TAB_BALANCE_DETAIL WHERE GUID = 'E1'"), "real");
    EXPECT_EQ(db.scalar("SELECT BALANCE_DATE FROM TAB_BALANCE_DETAIL WHERE GUID = 'E1'"), "2026-03-05 00:00:00");

    // Text that is no number in a number column is refused with the column's name, not stored.
    ChangeRecord bad = insertDetail("E2", "网点1", 0);
    // The comma and the currency sign keep this from being read as a number. Cutting it down to 12
    // would store an amount nobody typed.
    bad.newValues[3] = QStringLiteral("12,5元");
    r.changes = {bad};
    const platform::ApplyResult result = s->apply(r);
    ASSERT_EQ(result.refused, QList<int>{0});
    EXPECT_TRUE(result.messages[0].contains("BALANCE_CUR_MONEY"));
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'E2'"), 0);
}

TEST_F(SessionTest, ApplyModifyWritesOnlyChangedFieldsFoundByKey) {
    auto s = core.openSession();
    ASSERT_EQ(s->execute(detailInsert("M1", "网点1", 10, 0), 0), 1);
    ApplyRequest r = detailRequest(*s);
    // Loaded before the other session's update, so these values hold the old BALANCE_TYPE, exactly
    // what a client with a stale row would send.
    const platform::RowSet loaded = s->query(
        "select GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY, CENTER_NAME, "
        "SITE_NAME, BL_CONFIRM, REMARK from TAB_BALANCE_DETAIL where GUID = 'M1'",
        0);
    // Someone else changes the type after this client loaded the row.
    auto other = core.openSession();
    other->execute("update TAB_BALANCE_DETAIL set BALANCE_TYPE = '改过' where GUID = 'M1'", 0);

    ChangeRecord c;
    c.kind = ChangeRecord::Kind::Modify;
    c.oldValues = loaded.rows[0];
    c.newValues = loaded.rows[0];
    c.newValues[8] = QStringLiteral("确认");
    c.newValues[7] = qint64(1);
    // One flag for each of the nine fields. Only 7 and 8 are set, so the stale type at position 2
    // travels along in newValues but must not be written.
    c.changed = QList<bool>(9, false);
    c.changed[8] = c.changed[7] = true;
    r.changes = {c};
    ASSERT_TRUE(s->apply(r).refused.isEmpty());
    // The other session's type survives next to the two new values, and BALANCE_ORDER 1 shows that
    // confirming the row made the ledger book it.
    EXPECT_EQ(db.scalar("SELECT BALANCE_TYPE || '/' || REMARK || '/' || BL_CONFIRM || '/' || BALANCE_ORDER "
                        "FROM TAB_BALANCE_DETAIL WHERE GUID = 'M1'"),
              "改过/确认/1/1");

    // A confirmed detail is fixed: the ledger refuses, the row stays as it was.
    ChangeRecord amount = c;
    // The row now holds what the first change wrote, so those values are the old ones for the
    // second change.
    amount.oldValues = c.newValues;
    amount.changed = QList<bool>(9, false);
    amount.changed[4] = true;
    amount.newValues[4] = 99.0;
    r.changes = {amount};
    EXPECT_EQ(s->apply(r).refused, QList<int>{0});
    // Still 10 and not 99: the refusal undid the whole change.
    EXPECT_EQ(db.scalar("SELECT BALANCE_CONFIRM_MONEY FROM TAB_BALANCE_DETAIL WHERE GUID = 'M1'"), "10");
}

TEST_F(SessionTest, ApplyRefusesChangesOfRowsThatAreGone) {
    auto s = core.openSession();
    ASSERT_EQ(s->execute(detailInsert("D1", "网点1", 10, 0), 0), 1);
    ASSERT_EQ(s->execute(detailInsert("D2", "网点1", 10, 0), 0), 1);
    ApplyRequest r = detailRequest(*s);
    // Only the key is filled in. The stored rows have values in the other columns, so the deletes
    // succeed only if the row is found by GUID alone.
    const platform::Row row1 = {QStringLiteral("D1"), QVariant(), QVariant(), QVariant(), QVariant(),
                                QVariant(),           QVariant(), QVariant(), QVariant()};
    platform::Row row2 = row1;
    row2[0] = QStringLiteral("D2");
    platform::Row missing = row1;
    missing[0] = QStringLiteral("NOPE");
    ChangeRecord del1{ChangeRecord::Kind::Delete, row1, {}, {}};
    ChangeRecord delMissing{ChangeRecord::Kind::Delete, missing, {}, {}};
    platform::Row newer = missing;
    newer[8] = QStringLiteral("x");
    ChangeRecord modMissing{ChangeRecord::Kind::Modify, missing, newer, {}};
    ChangeRecord del2{ChangeRecord::Kind::Delete, row2, {}, {}};
    // The two refusals stand between two good deletes, so del2 also proves that the run goes on
    // after them.
    r.changes = {del1, delMissing, modMissing, del2};
    const platform::ApplyResult result = s->apply(r);
    // A delete or update that matches no row is no error to SQLite. The apply has to notice it and
    // report it as a refusal.
    EXPECT_EQ(result.refused, (QList<int>{1, 2}));
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
}

TEST_F(SessionTest, ApplyOnANonTableOrWithoutTheKeyIsRefusedWhole) {
    auto s = core.openSession();
    ApplyRequest r = detailRequest(*s);
    r.changes = {insertDetail("K1", "网点1", 1)};
    ApplyRequest noTable = r;
    noTable.updateTable = QStringLiteral("sqlite_master");
    // An exception and not an entry in refused: the request as a whole makes no sense, so no
    // single change is to blame.
    EXPECT_THROW(s->apply(noTable), RemoteError);
    ApplyRequest noKey = r;
    // Without the key among the written fields nothing identifies the row to delete, and a delete
    // without that condition could reach other rows.
    noKey.fields[0].inUpdateTable = false;  // GUID not among the written fields
    ChangeRecord del{ChangeRecord::Kind::Delete, r.changes[0].newValues, {}, {}};
    noKey.changes = {del};
    EXPECT_THROW(s->apply(noKey), RemoteError);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
}

TEST_F(SessionTest, TransactionGroupsStatementsAndApplies) {
    auto s = core.openSession();
    s->startTransaction();
    EXPECT_TRUE(s->inTransaction());
    s->execute(detailInsert("T1", "网点1", 10), 0);
    ApplyRequest r = detailRequest(*s);
    r.changes = {insertDetail("T2", "网点1", 5)};
    EXPECT_TRUE(s->apply(r).refused.isEmpty());
    EXPECT_TRUE(s->inTransaction()) << "an apply inside a transaction must not commit it";
    // A refused statement goes alone; the transaction stays open.
    EXPECT_THROW(s->execute(detailInsert("T3", "网点9", 1), 0), RemoteError);
    EXPECT_TRUE(s->inTransaction());
    // db reads over its own connection, so T1 and T2 are invisible to it until the commit.
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0) << "other connections must not see uncommitted rows";
    s->rollback();
    EXPECT_FALSE(s->inTransaction());
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);

    s->startTransaction();
    // The refusal must leave the first transaction open, since the statements that follow still
    // run in it and are committed with it.
    EXPECT_THROW(s->startTransaction(), RemoteError);
    s->execute(detailInsert("T4", "网点1", 10), 0);
    // The same request as before. The rollback removed T2, so its key is free again, and with T4
    // the account comes to 10 + 5 = 15.
    s->apply(r);
    s->commit();
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 2);
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "15");
    EXPECT_THROW(s->commit(), RemoteError);
    EXPECT_NO_THROW(s->rollback()) << "rollback without a transaction is harmless";
}

TEST_F(SessionTest, EndingASessionRollsBackAndFreesTheWriteLock) {
    {
        // The session goes out of scope at the end of the block with its transaction still open
        // and neither commit nor rollback called.
        auto s = core.openSession();
        s->startTransaction();
        s->execute(detailInsert("X1", "网点1", 10), 0);
    }
    auto other = core.openSession();
    // If the ended session still held the write lock, this insert would wait 300 ms and fail as
    // busy.
    EXPECT_EQ(other->execute(detailInsert("X2", "网点1", 20), 0), 1);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL", "GUID = 'X1'"), 0);
    // 20 and not 30, so the ledger's booking for X1 went away together with its row.
    EXPECT_EQ(db.scalar("SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT WHERE SITE_NAME = '网点1'"), "20");
}

TEST_F(SessionTest, ReadersGoOnWhileAWriterWaitsBoundedThenFailsBusy) {
    auto writer = core.openSession();
    writer->startTransaction();
    writer->execute(detailInsert("B1", "网点1", 10), 0);

    auto reader = core.openSession();
    // The reader is not held up by the open write transaction and sees the last committed state,
    // which has no details yet.
    EXPECT_EQ(reader->query("select count(*) from TAB_BALANCE_DETAIL", 0).rows[0][0].toLongLong(), 0);

    auto second = core.openSession();
    QElapsedTimer t;
    t.start();
    try {
        second->execute(detailInsert("B2", "网点2", 10), 0);
        FAIL() << "a second writer got in while the first held its transaction";
    } catch (const RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("database busy"), std::string::npos) << e.what();
    }
    // Slightly under the configured 300 ms to allow for timer tolerance. The upper limit is
    // generous and only catches a wait without an end.
    EXPECT_GE(t.elapsed(), 250) << "the writer should have waited its configured time";
    EXPECT_LT(t.elapsed(), 5000);

    // Once the first commits, the waiting writer gets through.
    std::thread commitLater([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        writer->commit();
    });
    // The lock is released after about 100 ms, inside the 300 ms allowed, so the same insert that
    // failed above now succeeds. It would also fail on its key if the first attempt had left a
    // row.
    EXPECT_EQ(second->execute(detailInsert("B2", "网点2", 10), 0), 1);
    commitLater.join();
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 2);
}

TEST_F(SessionTest, DatabaseNumbersDirectCommands) {
    TestDatabase other(QStringLiteral("other.db"));
    // Maps number 1 to a second file, while number 0 stays with the file the core was opened on.
    core.setDatabase(1, other.path());
    auto s = core.openSession();
    s->execute(detailInsert("N1", "网点1", 10), 1);
    EXPECT_EQ(other.count("TAB_BALANCE_DETAIL"), 1);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 0);
    // Numbers without a file of their own are the main database.
    s->execute(detailInsert("N2", "网点1", 10), 7);
    EXPECT_EQ(db.count("TAB_BALANCE_DETAIL"), 1);
    EXPECT_EQ(s->query("select GUID from TAB_BALANCE_DETAIL", 1).rows[0][0].toString(), "N1");
    // A number cannot be mapped to a file that does not exist. The error comes here and not at the
    // first statement that uses the number.
    EXPECT_THROW(core.setDatabase(2, db.dir() + "/missing.db"), std::exception);
}

TEST_F(SessionTest, MonthlySnapshotIsTakenOnceAndCaughtUp) {
    auto s = core.openSession();
    s->execute(detailInsert("S1", "网点1", 10), 0);
    const QDateTime due(QDate(2026, 4, 1), QTime(8, 59, 59));
    // On 2 April the snapshot due on the 1st has not been taken, so one is made up for and stored
    // under the time it was due, not the time of the call.
    EXPECT_EQ(core.catchUpMonthlySnapshot(QDateTime(QDate(2026, 4, 2), QTime(12, 0))), 1);
    // Two accounts, so one snapshot gives two rows.
    EXPECT_EQ(db.count("TAB_BALANCE_TIME_SITE", "SELECT_TIME = '2026-04-01 08:59:59'"), 2);
    EXPECT_EQ(db.scalar("SELECT BALANCE_TIME FROM TAB_BALANCE_TIME_SITE WHERE SITE_NAME = '网点1'"), "10");
    // Later in the same month nothing is due, so the call must return 0 and leave the rows alone.
    EXPECT_EQ(core.catchUpMonthlySnapshot(QDateTime(QDate(2026, 4, 20), QTime(12, 0))), 0);
    core.takeMonthlySnapshot(due);  // again: replaces, never doubles
    EXPECT_EQ(db.count("TAB_BALANCE_TIME_SITE"), 2);
}

// A failure of the server itself reaches the client in general words; the reason, which names
// the server's file, stays in the server's log.
TEST_F(SessionTest, AFileTheServerCannotOpenIsNotNamedToTheClient) {
    auto before = core.openSession();
    // Its transaction keeps its connection, so the next session needs a new one.
    before->startTransaction();
    // Makes the session really take a connection while the file is still in place.
    before->query("select 1 from dual", 0);
    ASSERT_TRUE(QFile::rename(db.path(), db.path() + ".moved"));
    auto after = core.openSession();
    try {
        after->query("select 1 from dual", 0);
        FAIL() << "a session opened a missing file";
    } catch (const RemoteError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("服务器处理数据时出错"), std::string::npos) << message;
        // Both the directory and the file name are looked for, since either would tell the client
        // where the data lies.
        EXPECT_EQ(message.find(db.dir().toStdString()), std::string::npos) << message;
        EXPECT_EQ(message.find("balance.db"), std::string::npos) << message;
    }
    // Puts the file back under its name so that the fixture ends with the database where it
    // expects it.
    ASSERT_TRUE(QFile::rename(db.path() + ".moved", db.path()));
}

}  // namespace
