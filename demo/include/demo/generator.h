#pragma once
#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace bstore {
class Database;
}

namespace demo {

struct Options {
    int sites = 60;  // branch sites (网点 and second-level sites); centers come on top
    int days = 30;   // days of details, ending today
    uint64_t seed = 1;
    std::string password;  // empty = random, generated
    std::string today;     // 'YYYY-MM-DD', empty = local today
};

struct Login {
    std::string kind;  // what the login shows: 总部, 一级财务中心, 二级财务中心, 分拨中心, 网点, 二级网点, 用户类型2,
                       // 免单号网点
    std::string site;
    std::string employeeCode;
    std::string employeeName;
    std::string userType;
};

struct Result {
    std::vector<Login> logins;
    std::string password;
    int64_t details = 0;                      // rows written to TAB_BALANCE_DETAIL (confirmed and pending)
    int64_t accounts = 0;                     // rows written to TAB_BALANCE_ACCOUNT
    std::vector<std::string> skippedColumns;  // TABLE.COLUMN the demo would fill but the schema lacks
};

// Fills a database that already has the schema (tables and ledger triggers) with a demo network.
// The details of each day are booked as one run of the store's bulk booking.
// The database must hold no sites yet. Deterministic for the same seed, today and password,
// apart from the password salts. Throws std::invalid_argument for bad options and
// std::runtime_error when the database refuses a row; then nothing is left written.
Result generate(bstore::Database& db, const Options& options);

}  // namespace demo
