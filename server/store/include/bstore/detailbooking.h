#pragma once
// Bulk booking of settlement details: a run of inserts into TAB_BALANCE_DETAIL booked by the store's
// code instead of row by row by the ledger's triggers.
//
// Row by row, a confirmed detail costs its insert plus four more writes (the detail again, its
// account, the daily sum, the day balance). Here each detail is inserted once, already carrying its
// running number and before/after balances, and each account, daily sum and day balance the run
// touched is written once when the run finishes. The rules and the results are the triggers':
// the same refusals (site without an enabled account at the center, the column rules of
// bstore::TableRules, a booking mark set by hand, a confirmed detail without type, date or amounts,
// a balance leaving the ledger's range), the same running numbers, the same exact
// millionth arithmetic, the same daily sums and day balances; the tests book the same rows both ways
// and compare the files.
//
// The run is a savepoint of its own: nothing of it stays unless finish() succeeds. While it is open
// the connection's triggers are off (SQLITE_DBCONFIG_ENABLE_TRIGGER, which no SQL text can change),
// so no other statement may run on the connection between construction and finish(); other
// connections are unaffected and cannot write meanwhile (the run holds the write lock).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bstore/value.h"

namespace bstore {

class Database;

class DetailBooking {
public:
    // Opens the run's savepoint (a transaction of its own when none is open) and turns the
    // connection's triggers off until the run ends.
    explicit DetailBooking(Database& db);
    // Rolls the run back unless finish() succeeded, and turns the triggers back on.
    ~DetailBooking();
    DetailBooking(const DetailBooking&) = delete;
    DetailBooking& operator=(const DetailBooking&) = delete;

    // Declares the columns that rows of a given shape set (names of TAB_BALANCE_DETAIL in any case,
    // any order); columns left out take their defaults. Returns the shape's number for insert().
    // Throws StoreError for unknown or repeated columns.
    int shape(const std::vector<std::string>& columns);

    // Inserts one detail, values in the order of its shape's columns, and books it when it is
    // confirmed. Returns the refusal (the clerk-readable text the triggers give) and writes nothing
    // of the row when it is refused; returns nothing when the row is in. Throws StoreError when
    // the database fails in a way that is not about the row (disk full, I/O): the run is then
    // spoilt, every further call throws, and nothing of it is kept.
    std::optional<std::string> insert(int shape, std::span<const Value> values);

    // Writes the accounts, daily sums and day balances of the run and releases its savepoint.
    void finish();

    int64_t inserted() const;
    int64_t booked() const;

private:
    std::optional<std::string> insertRow(int shape, std::span<const Value> values);
    void writeTotals();
    void requireUsable();

    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace bstore
