#pragma once
// Ledger operations outside the triggers: verification, monthly snapshots, marking online
// recharges paid.

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace bstore {

class Database;

struct VerifyReport {
    int64_t accounts = 0;
    int64_t bookedDetails = 0;
    int64_t dailySums = 0;
    int64_t dayBalances = 0;
    int64_t problemCount = 0;           // all problems found
    std::vector<std::string> problems;  // the first maxProblems of them, one line each
    bool ok() const { return problemCount == 0; }
};

// Checks the whole ledger in one read transaction, in one ordered pass over the booked details:
// each account's balances equal the sum of its confirmed details; running numbers are 1, 2, 3 …
// without gap or repeat; each detail's before balance is the previous after balance and
// after = before + amount on both tracks; every confirmed detail is booked and only confirmed ones
// are; TAB_BALANCE_SUM and TAB_BALANCE_SITEDAY_MONEY agree with the details. The details are read
// once in storage order and grouped by account in memory, so the time grows with the details alone.
VerifyReport verifyLedger(sqlite3* db, size_t maxProblems = 100);

// The monthly snapshot time at or before `localTime` ('YYYY-MM-DD HH:MM:SS'): 08:59:59 on the first
// day of that month, or of the previous month when `localTime` is earlier than that.
std::string snapshotTimeFor(const std::string& localTime);

// Writes one TAB_BALANCE_TIME_SITE row per account with its confirmed balance at `selectTime`
// (the after balance of its last booked detail dated at or before that time; 0 without one).
// Taking the same time again replaces that snapshot. Returns the number of accounts written.
int64_t takeSnapshot(sqlite3* db, const std::string& selectTime);

// The same snapshot taken at its time: every account's balances as they stand now. Equal to
// takeSnapshot(selectTime) when every detail dated at or before that time is booked and none after
// it is, which holds for a writer that books in time order and stops at `selectTime` (the demo).
int64_t takeSnapshotOfCurrentBalances(sqlite3* db, const std::string& selectTime);

// Confirms one pending (unpaid) detail; the ledger books it in the same transaction.
// Throws StoreError when no detail has that GUID, when it is already confirmed, or when the
// ledger refuses it (for example a disabled account).
void markPaid(sqlite3* db, const std::string& guid);

// Current local time 'YYYY-MM-DD HH:MM:SS'.
std::string localTimeNow();

}  // namespace bstore
