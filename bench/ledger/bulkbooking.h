/*
 * Generates repeatable detail rows and times how fast they are booked in batches. prepareAccounts
 * fills in the accounts that the rows name, so it belongs before any booking. makeRow then derives
 * each row from a prefix and a running number alone, and bookInBulk feeds those rows by position,
 * in the order of detailColumns, to a new booking run per batch.
 */
#pragma once
// The bulk-booking run the ledger bench times, shared with the benches that compare against it:
// confirmed details of 200 accounts at one center, booked in batches through bstore::DetailBooking.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bstore/database.h"
#include "bstore/detailbooking.h"

namespace ledgerbench {

constexpr int kAccounts = 200;

inline std::string site(int i) {
    return "网点" + std::to_string(i);
}

inline void prepareAccounts(bstore::Database& db, const std::string& center = "中心") {
    bstore::Transaction tx(db);
    for (int i = 0; i < kAccounts; ++i)
        db.exec("INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME, SITE_NAME) VALUES('" + center + "', '" + site(i) + "')");
    tx.commit();
}

struct Row {
    std::string guid, date, site, bill;
    double money;
};

inline Row makeRow(const std::string& prefix, int n) {
    char date[32];
    // The day advances every 20000 rows while the clock advances one second per row: n = 20000
    // gives 2024-06-02 05:33:20.
    std::snprintf(date, sizeof date, "2024-06-%02d %02d:%02d:%02d", 1 + (n / 20000) % 28, (n / 3600) % 24,
                  (n / 60) % 60, n % 60);
    // Every seventh row is a credit and the rest are small debits: n = 7 gives 12.57, n = 8 gives
    // -1.17. As 7 and 200 share no factor, every account gets both kinds over time.
    return {prefix + std::to_string(n), date, site(n % kAccounts), "B" + std::to_string(1000000 + n),
            (n % 7 == 0 ? 12.5 : -1.25) + (n % 100) * 0.01};
}

inline const std::vector<std::string>& detailColumns() {
    // bookInBulk addresses these by index, so reordering a name here means changing its
    // values[...] numbers too.
    static const std::vector<std::string> columns = {
        "GUID",         "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
        "CENTER_NAME",  "SITE_NAME",    "BL_CONFIRM",   "SOURCE_TYPE",       "BALANCE_MAN",
        "FINANCE_DATE", "OPERATA_DATE", "BILL_CODE"};
    return columns;
}

// Books `rows` details, `batch` to a run (one transaction each); returns rows/second.
inline double bookInBulk(bstore::Database& db, const std::string& prefix, int rows, int batch, int confirmed) {
    std::vector<bstore::Value> values(detailColumns().size());
    const auto start = std::chrono::steady_clock::now();
    // The batch must be at least 1, as only the inner loop advances done.
    for (int done = 0; done < rows;) {
        bstore::DetailBooking run(db);
        const int shape = run.shape(detailColumns());
        values[2] = std::string("收中转费");
        values[5] = std::string("中心");
        values[7] = int64_t(confirmed);
        values[8] = std::string("用户");
        values[9] = std::string("张三");
        for (int i = 0; i < batch && done < rows; ++i, ++done) {
            Row r = makeRow(prefix, done);
            values[0] = std::move(r.guid);
            values[1] = r.date;
            values[3] = r.money;
            values[4] = r.money;
            values[6] = std::move(r.site);
            values[10] = r.date;
            // The last use of the date may move it; the copies into 1 and 10 have to come first.
            values[11] = std::move(r.date);
            values[12] = std::move(r.bill);
            if (auto refused = run.insert(shape, values)) throw std::runtime_error(*refused);
        }
        run.finish();
    }
    return rows / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ledgerbench
