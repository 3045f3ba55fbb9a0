// Opening, initialising and the scoped transaction.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bstore/database.h"
#include "testdb.h"

// Checks how a store file is opened, initialised, guarded by transactions and brought up to date
// on reopening. Each test starts from a TestDb, and many read the result back through its raw
// SQLite handle, so they judge what reached the file. Where a second connection matters, a further
// Database is opened on a path from the same TestDb. Failures show up as StoreError from the store
// classes and as error text from tryExec.
TEST(Database, OpensInWalWithFullSyncAndRefusesToInitTwice) {
    TestDb t;
    EXPECT_EQ(queryText(t.handle(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(queryText(t.handle(), "PRAGMA synchronous"), "2");  // FULL
    EXPECT_EQ(queryText(t.handle(), "PRAGMA recursive_triggers"), "1");
    EXPECT_TRUE(t.db().hasSchema());
    try {
        t.db().init();
        FAIL() << "second init accepted";
    } catch (const bstore::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("已有数据表"), std::string::npos) << e.what();
    }
    // A fresh connection on the same file sees the schema.
    bstore::Database second(t.file());
    EXPECT_TRUE(second.hasSchema());
}

TEST(Database, InitRefusesAFileWithOtherTables) {
    TestDb t;
    const std::string other = (t.dir() / "other.db").string();
    {
        // The block closes this connection, so NOTES is met by a fresh open of the file.
        bstore::Database db(other);
        db.exec("CREATE TABLE NOTES(X)");
    }
    bstore::Database db(other);
    EXPECT_FALSE(db.hasSchema());
    EXPECT_THROW(db.init(), bstore::StoreError);
    // The refused init must not have left its own tables beside NOTES.
    EXPECT_EQ(queryInt(db.handle(), "SELECT count(*) FROM sqlite_master WHERE name = 'TAB_BALANCE_DETAIL'"), 0);
}

TEST(Database, MissingFileIsNotCreatedWhenCreateIsOff) {
    TestDb t;
    bstore::OpenOptions options;
    options.create = false;
    EXPECT_THROW(bstore::Database((t.dir() / "absent.db").string(), options), bstore::StoreError);
    EXPECT_FALSE(std::filesystem::exists(t.dir() / "absent.db"));
}

TEST(Transaction, RollsBackUnlessCommittedAndNestsAsSavepoint) {
    TestDb t;
    t.addAccount("C", "S");
    {
        bstore::Transaction tx(t.db());
        t.addDetail("a", "C", "S", "10", true);
    }  // not committed
    // Booking a detail also moves the account's balance, so both have to be undone together.
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(*) FROM TAB_BALANCE_DETAIL"), 0);
    EXPECT_EQ(queryDouble(t.handle(), "SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT"), 0.0);
    {
        bstore::Transaction outer(t.db());
        t.addDetail("b", "C", "S", "10", true);
        {
            bstore::Transaction inner(t.db());
            t.addDetail("c", "C", "S", "5", true);
        }  // inner rolled back, outer goes on
        outer.commit();
    }
    // Only b survives: the outer transaction booked 10 and the inner one's 5 went with its
    // savepoint, so the balance is 10 and not 15.
    EXPECT_EQ(queryText(t.handle(), "SELECT group_concat(GUID) FROM TAB_BALANCE_DETAIL"), "b");
    EXPECT_EQ(queryDouble(t.handle(), "SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT"), 10.0);
}

TEST(Transaction, SecondWriterWaitsForTheBusyTimeoutThenFails) {
    TestDb t;
    bstore::OpenOptions quick;
    quick.busyTimeout = std::chrono::milliseconds(100);
    bstore::Database other(t.file(), quick);
    bstore::Transaction holding(t.db());
    // Neither transaction writes anything, so the throw shows that the constructor itself takes
    // the write lock.
    EXPECT_THROW({ bstore::Transaction second(other); }, bstore::StoreError);
}

TEST(DatabaseFiles, NewFilesAreReadableByTheirOwnerOnly) {
    TestDb t;
    execOk(t.handle(), "INSERT INTO TAB_SITE(SITE_NAME) VALUES('S')");  // the WAL and its index exist now
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((t.file() + suffix).c_str(), &st), 0) << suffix;
        // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
        // group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
}

TEST(DatabaseFiles, AFileMadeBeforeTheColumnRulesGetsThemWhenOpened) {
    TestDb t;
    std::vector<std::string> rules;
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(t.handle(), "SELECT name FROM sqlite_master WHERE name LIKE 'BSTORE_RULES_%'", -1, &s,
                           nullptr);
        // The names are copied because SQLite's text pointer lasts only until the next step.
        while (sqlite3_step(s) == SQLITE_ROW)
            rules.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    ASSERT_FALSE(rules.empty());
    for (const std::string& r : rules) execOk(t.handle(), "DROP TRIGGER \"" + r + "\"");
    // At 501 characters the remark is one over the limit, so its acceptance proves that the
    // dropped triggers were what enforced it.
    EXPECT_EQ(
        tryExec(t.handle(), "INSERT INTO TAB_SITE(SITE_NAME, REMARK) VALUES('old', '" + std::string(501, 'x') + "')"),
        "");
    t.reopen();
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(*) FROM sqlite_master WHERE name LIKE 'BSTORE_RULES_%'"),
              (long long)rules.size());
    EXPECT_NE(
        tryExec(t.handle(), "INSERT INTO TAB_SITE(SITE_NAME, REMARK) VALUES('new', '" + std::string(501, 'x') + "')")
            .find("最多500个字符"),
        std::string::npos);
}
