#pragma once
#include "network.h"
#include "random.h"

#include <bstore/value.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bstore {
class Database;
}

namespace demo {

// One settlement detail as the demo books it. Amounts are signed cents.
struct Detail {
    int64_t stamp = 0;  // BALANCE_DATE, seconds since 1970
    uint64_t seq = 0;   // keeps rows of one booking together and in order
    int account = -1;
    std::string_view type;
    int64_t cents = 0;
    std::string remark;
    std::string bill;
    std::string guid;           // empty: a new one
    int64_t financeStamp = -1;  // FINANCE_DATE, defaults to BALANCE_DATE
    int64_t billStamp = -1;     // OPERATA_DATE, defaults to BALANCE_DATE
    bool system = false;        // SOURCE_TYPE 系统 instead of 用户
    int relative = -1;          // RELATIVE_SITE
    int booker = -1;            // employee whose site is BALANCE_SITE
    enum class State { Confirmed, ConfirmedLater, Pending } state = State::Confirmed;
    int confirmer = -1;  // employee stamping the confirmation
    bool centerAudit = false;
    bool siteAudit = false;
};

// Writes each day's details, in the order given, as one run of the store's bulk booking: confirmed
// and later-confirmed rows are booked as they come (a later confirmation follows its insert at once,
// so it books the same), pending rows stay pending; every account's running order follows time.
// Keeps the accounts' balance mirror.
class DetailWriter {
public:
    DetailWriter(bstore::Database& db, Network& network, Random random);

    void writeDay(std::vector<Detail>& details);
    // A fresh key in the 32-digit form the server's sys_guid() gives.
    std::string newGuid();
    // The 38-character braced form the entry forms write.
    std::string newBracedGuid();

    int64_t written() const { return written_; }

private:
    void fill(Detail& detail);

    bstore::Database& db_;
    Network& network_;
    Random random_;
    std::vector<bstore::Value> row_;
    uint64_t counter_ = 0;
    int64_t written_ = 0;
};

}  // namespace demo
