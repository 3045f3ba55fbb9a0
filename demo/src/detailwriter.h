#pragma once
#include "network.h"
#include "random.h"
#include "tablewriter.h"

#include <memory>
#include <string>
#include <string_view>

namespace demo {

// One settlement detail as the demo books it. Amounts are signed cents.
struct Detail {
    int64_t stamp = 0;   // BALANCE_DATE, seconds since 1970
    uint64_t seq = 0;    // keeps rows of one booking together and in order
    int account = -1;
    std::string_view type;
    int64_t cents = 0;
    std::string remark;
    std::string bill;
    std::string guid;            // empty: a new one
    int64_t financeStamp = -1;   // FINANCE_DATE, defaults to BALANCE_DATE
    int64_t billStamp = -1;      // OPERATA_DATE, defaults to BALANCE_DATE
    bool system = false;         // SOURCE_TYPE 系统 instead of 用户
    int relative = -1;           // RELATIVE_SITE
    int booker = -1;             // employee whose site is BALANCE_SITE
    enum class State { Confirmed, ConfirmedLater, Pending } state = State::Confirmed;
    int confirmer = -1;          // employee stamping the confirmation
    bool centerAudit = false;
    bool siteAudit = false;
};

// Writes details in the order given, through the ledger: confirmed rows are inserted with
// BL_CONFIRM 1, later-confirmed rows are inserted pending and confirmed by an update right away,
// so every account's running order follows time. Keeps the accounts' balance mirror.
class DetailWriter {
public:
    DetailWriter(sqlite3* db, Network& network, Random random);

    void write(Detail& detail);
    // A fresh key in the 32-digit form the server's sys_guid() gives.
    std::string newGuid();
    // The 38-character braced form the entry forms write.
    std::string newBracedGuid();

    int64_t written() const { return written_; }
    const std::vector<std::string>& skipped() const { return insert_.skipped(); }

private:
    Network& network_;
    Random random_;
    TableWriter insert_;
    Statement confirm_;
    uint64_t counter_ = 0;
    int64_t written_ = 0;
};

} // namespace demo
