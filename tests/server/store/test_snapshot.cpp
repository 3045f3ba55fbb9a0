// Monthly balance snapshots.
#include <gtest/gtest.h>

#include "bstore/database.h"
#include "bstore/ledger.h"
#include "testdb.h"

// The cut is inclusive: at 08:59:59 on March 1 the snapshot is that very moment, while one second
// earlier still belongs to February 1. The January case also has to step back over the year.
TEST(Snapshot, TimeIsTheLastFirstOfMonthAtEightFiftyNineFiftyNine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2024-03-15 12:00:00", "2024-03-01 08:59:59"}, {"2024-03-01 08:59:59", "2024-03-01 08:59:59"},
        {"2024-03-01 08:59:58", "2024-02-01 08:59:59"}, {"2024-01-01 00:00:00", "2023-12-01 08:59:59"},
        {"2024-02-29 23:59:59", "2024-02-01 08:59:59"},
    };
    for (const auto& [now, expected] : cases) EXPECT_EQ(bstore::snapshotTimeFor(now), expected) << now;
    // A day that does not exist, missing zero padding, an empty string and a T separator are
    // refused, not normalised.
    for (const char* bad : {"2024-02-30 10:00:00", "2024-3-1 08:59:59", "", "2024-03-01T08:59:59"})
        EXPECT_THROW(bstore::snapshotTimeFor(bad), bstore::StoreError) << bad;
}

TEST(Snapshot, RecordsEveryAccountsConfirmedBalanceAtThatTime) {
    TestDb t;
    t.addAccount("C", "S");
    t.addAccount("C", "T");
    t.addAccount("D", "S");  // no details: snapshot shows 0
    t.addDetail("may", "C", "S", "100", true, "2024-05-31 20:00:00");
    t.addDetail("june", "C", "S", "-30", true, "2024-06-01 08:59:59");
    t.addDetail("after", "C", "S", "-5", true, "2024-06-01 09:00:00");
    t.addDetail("pending", "C", "T", "70", false, "2024-05-20 10:00:00");
    t.addDetail("t", "C", "T", "1.5", true, "2024-05-20 10:00:00");

    // The result counts the rows written, one for each account, so D/S counts although it has no
    // details.
    EXPECT_EQ(bstore::takeSnapshot(t.handle(), "2024-06-01 08:59:59"), 3);
    const auto at = [&](const std::string& center, const std::string& site) {
        return queryDouble(t.handle(),
                           "SELECT BALANCE_TIME FROM TAB_BALANCE_TIME_SITE WHERE SELECT_TIME = "
                           "'2024-06-01 08:59:59' AND CENTER_NAME = '" +
                               center + "' AND SITE_NAME = '" + site + "'");
    };
    // 100 - 30 = 70: the detail at exactly 08:59:59 is included, the -5 one second later is not.
    EXPECT_EQ(at("C", "S"), 70.0);
    EXPECT_EQ(at("C", "T"), 1.5);
    EXPECT_EQ(at("D", "S"), 0.0);

    // Taking the same time again replaces the rows, with what is confirmed by then.
    execOk(t.handle(), "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1 WHERE GUID = 'pending'");
    EXPECT_EQ(bstore::takeSnapshot(t.handle(), "2024-06-01 08:59:59"), 3);
    // 1.5 + 70 = 71.5. The detail is dated May 20, so confirming it afterwards changes what a
    // repeated snapshot of that time shows.
    EXPECT_EQ(at("C", "T"), 71.5);
    EXPECT_EQ(queryInt(t.handle(), "SELECT count(*) FROM TAB_BALANCE_TIME_SITE"), 3);
    EXPECT_THROW(bstore::takeSnapshot(t.handle(), "yesterday"), bstore::StoreError);
}

TEST(Snapshot, TakenAtItsTimeFromCurrentBalancesEqualsTheOneTakenLater) {
    TestDb now, later;
    for (TestDb* t : {&now, &later}) {
        t->addAccount("C", "S");
        t->addAccount("C", "T");
        t->addAccount("D", "S");
        t->addDetail("may", "C", "S", "100", true, "2024-05-31 20:00:00");
        t->addDetail("june", "C", "S", "-30.25", true, "2024-06-01 08:59:59");
        t->addDetail("pending", "C", "T", "70", false, "2024-05-20 10:00:00");
    }
    // This must run before the "after" detail is added, because the current balances would then
    // already contain its -5.
    EXPECT_EQ(bstore::takeSnapshotOfCurrentBalances(now.handle(), "2024-06-01 08:59:59"), 3);
    for (TestDb* t : {&now, &later}) t->addDetail("after", "C", "S", "-5", true, "2024-06-01 09:00:00");
    EXPECT_EQ(bstore::takeSnapshot(later.handle(), "2024-06-01 08:59:59"), 3);
    // The ordered subquery gives both databases the same row sequence, so the joined strings can
    // be compared directly.
    const char* rows =
        "SELECT group_concat(CENTER_NAME || SITE_NAME || ':' || BALANCE_TIME || '/' || BALANCE_CUR_TIME, ' ') "
        "FROM (SELECT * FROM TAB_BALANCE_TIME_SITE ORDER BY 1, 2, 3)";
    EXPECT_EQ(queryText(now.handle(), rows), queryText(later.handle(), rows));
    // 100 - 30.25 = 69.75, and the pending 70 appears in neither figure. Without the literal, two
    // equally wrong snapshots would pass the comparison above.
    EXPECT_EQ(queryText(now.handle(), rows), "CS:69.75/69.75 CT:0/0 DS:0/0");
    EXPECT_THROW(bstore::takeSnapshotOfCurrentBalances(now.handle(), "June"), bstore::StoreError);
}
