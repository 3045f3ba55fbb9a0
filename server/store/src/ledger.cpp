#include "bstore/ledger.h"

#include "bstore/database.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_map>

namespace bstore {

namespace {

// Money in exact millionths. 128 bits: no sum of a file's amounts, however made, overflows.
using Micros = __int128;

// Prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) { check(db, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr), sql); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        check(db_, rc, "step");
        return false;
    }
    void bind(int index, const std::string& text)
    {
        check(db_, sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
              "bind");
    }
    std::string text(int column) const
    {
        const unsigned char* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

    // Money as integer millionths; false when the value is not a finite number.
    bool micros(int column, Micros& out) const
    {
        switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            out = Micros(sqlite3_column_int64(stmt_, column)) * 1000000;
            return true;
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt_, column);
            if (!std::isfinite(d) || std::fabs(d) > 1e30)
                return false;
            // Whole part and fraction apart: d * 1e6 would round away millionths above 2^53.
            const double whole = std::trunc(d);
            out = Micros(whole) * 1000000 + Micros(std::round((d - whole) * 1e6));
            return true;
        }
        default:
            return false;
        }
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

std::string money(Micros micros)
{
    const bool negative = micros < 0;
    using Magnitude = unsigned __int128;
    const Magnitude magnitude = negative ? Magnitude(-(micros + 1)) + 1 : Magnitude(micros);
    std::string s;
    for (Magnitude whole = magnitude / 1000000; s.empty() || whole > 0; whole /= 10)
        s.insert(s.begin(), char('0' + int(whole % 10)));
    uint64_t fraction = uint64_t(magnitude % 1000000);
    if (fraction) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%06llu", static_cast<unsigned long long>(fraction));
        std::string f(buf);
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        s += "." + f;
    }
    return negative ? "-" + s : s;
}

std::string key(const std::string& a, const std::string& b) { return a + '\x1f' + b; }

struct Account {
    Micros confirm = 0;
    Micros cur = 0;
    bool confirmNumeric = true;
    bool curNumeric = true;
    int64_t lastOrder = 0;
    bool seen = false;
};

struct DaySum {
    Micros confirm = 0;
    Micros cur = 0;
    int64_t count = 0;
};

struct DayBalance {
    int64_t order = 0;
    std::string date;
    Micros confirm = 0;
    Micros cur = 0;
};

class Problems {
public:
    Problems(VerifyReport& report, size_t max) : report_(report), max_(max) {}
    void add(std::string line)
    {
        ++report_.problemCount;
        if (report_.problems.size() < max_)
            report_.problems.push_back(std::move(line));
    }

private:
    VerifyReport& report_;
    size_t max_;
};

std::string accountName(const std::string& center, const std::string& site)
{
    return "account " + center + "/" + site;
}

} // namespace

VerifyReport verifyLedger(sqlite3* db, size_t maxProblems)
{
    VerifyReport report;
    Problems problems(report, maxProblems);

    // One consistent read of the whole ledger, even while writers go on (WAL).
    check(db, sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr), "begin");
    struct EndRead {
        sqlite3* db;
        ~EndRead() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    } endRead{db};

    std::unordered_map<std::string, Account> accounts;
    {
        Statement s(db, "SELECT CENTER_NAME, SITE_NAME, CONFIRM_MONEY, CUR_MONEY, LAST_BALANCE_ORDER "
                        "FROM TAB_BALANCE_ACCOUNT");
        while (s.step()) {
            Account a;
            a.confirmNumeric = s.micros(2, a.confirm);
            a.curNumeric = s.micros(3, a.cur);
            a.lastOrder = s.isNull(4) ? 0 : s.integer(4);
            accounts.emplace(key(s.text(0), s.text(1)), a);
            ++report.accounts;
        }
    }

    std::unordered_map<std::string, DaySum> sums;
    std::unordered_map<std::string, DayBalance> dayBalances;

    // The ordered pass over booked details, account by account, running number by running number.
    {
        Statement s(db,
                    "SELECT GUID, CENTER_NAME, SITE_NAME, BALANCE_ORDER, BALANCE_DATE, BALANCE_TYPE, "
                    "BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, BALANCE_PRE_CONFIRM_MONEY, BALANCE_BACK_CONFIRM_MONEY, "
                    "BALANCE_PRE_CUR_MONEY, BALANCE_BACK_CUR_MONEY, BL_CONFIRM "
                    "FROM TAB_BALANCE_DETAIL WHERE BL_LEDGER = 1 ORDER BY SITE_NAME, CENTER_NAME, BALANCE_ORDER");
        std::string currentKey;
        std::string center, site;
        int64_t expectedOrder = 1, lastOrder = 0;
        Micros sumConfirm = 0, sumCur = 0, prevBackConfirm = 0, prevBackCur = 0;
        bool inAccount = false;

        auto finishAccount = [&]() {
            if (!inAccount)
                return;
            auto it = accounts.find(currentKey);
            if (it == accounts.end()) {
                problems.add(accountName(center, site) + ": booked details but no account row");
                return;
            }
            Account& a = it->second;
            a.seen = true;
            if (!a.confirmNumeric || a.confirm != sumConfirm)
                problems.add(accountName(center, site) + ": CONFIRM_MONEY " +
                             (a.confirmNumeric ? money(a.confirm) : "(not a number)") +
                             " differs from the sum of its confirmed details " + money(sumConfirm));
            if (!a.curNumeric || a.cur != sumCur)
                problems.add(accountName(center, site) + ": CUR_MONEY " +
                             (a.curNumeric ? money(a.cur) : "(not a number)") +
                             " differs from the sum of its confirmed details " + money(sumCur));
            if (a.lastOrder != lastOrder)
                problems.add(accountName(center, site) + ": last running number " + std::to_string(a.lastOrder) +
                             " but the last booked detail has " + std::to_string(lastOrder));
        };

        while (s.step()) {
            ++report.bookedDetails;
            const std::string guid = s.text(0);
            std::string rowCenter = s.text(1), rowSite = s.text(2);
            std::string rowKey = key(rowCenter, rowSite);
            if (!inAccount || rowKey != currentKey) {
                finishAccount();
                currentKey = std::move(rowKey);
                center = std::move(rowCenter);
                site = std::move(rowSite);
                inAccount = true;
                expectedOrder = 1;
                lastOrder = 0;
                sumConfirm = sumCur = prevBackConfirm = prevBackCur = 0;
            }
            const std::string where = accountName(center, site) + ", detail " + guid;
            const int64_t order = s.isNull(3) ? 0 : s.integer(3);
            if (order != expectedOrder) {
                if (order < expectedOrder)
                    problems.add(where + ": running number " + std::to_string(order) + " repeats");
                else
                    problems.add(where + ": running number " + std::to_string(order) + " where " +
                                 std::to_string(expectedOrder) + " was expected (gap)");
            }
            expectedOrder = order + 1;
            lastOrder = order;
            if (s.isNull(12) || s.integer(12) != 1)
                problems.add(where + ": booked but BL_CONFIRM is not 1");

            Micros amountConfirm = 0, amountCur = 0, preConfirm = 0, backConfirm = 0, preCur = 0, backCur = 0;
            const bool numeric = s.micros(6, amountConfirm) & s.micros(7, amountCur) & s.micros(8, preConfirm) &
                                 s.micros(9, backConfirm) & s.micros(10, preCur) & s.micros(11, backCur);
            if (!numeric) {
                problems.add(where + ": an amount or balance is not a number");
            } else {
                if (preConfirm != prevBackConfirm)
                    problems.add(where + ": BALANCE_PRE_CONFIRM_MONEY " + money(preConfirm) +
                                 " differs from the previous after balance " + money(prevBackConfirm));
                if (backConfirm != preConfirm + amountConfirm)
                    problems.add(where + ": BALANCE_BACK_CONFIRM_MONEY " + money(backConfirm) + " is not " +
                                 money(preConfirm) + " + " + money(amountConfirm));
                if (preCur != prevBackCur)
                    problems.add(where + ": BALANCE_PRE_CUR_MONEY " + money(preCur) +
                                 " differs from the previous after balance " + money(prevBackCur));
                if (backCur != preCur + amountCur)
                    problems.add(where + ": BALANCE_BACK_CUR_MONEY " + money(backCur) + " is not " + money(preCur) +
                                 " + " + money(amountCur));
            }
            sumConfirm += amountConfirm;
            sumCur += amountCur;
            prevBackConfirm = backConfirm;
            prevBackCur = backCur;

            const std::string date = s.text(4);
            const std::string day = date.substr(0, 10) + " 00:00:00";
            DaySum& sum = sums[key(key(currentKey, day), s.text(5))];
            sum.confirm += amountConfirm;
            sum.cur += amountCur;
            ++sum.count;
            DayBalance& balance = dayBalances[key(currentKey, day)];
            balance = DayBalance{order, date, backConfirm, backCur};
        }
        finishAccount();
    }

    for (const auto& [k, a] : accounts) {
        if (a.seen)
            continue;
        if (a.confirm != 0 || a.cur != 0 || a.lastOrder != 0 || !a.confirmNumeric || !a.curNumeric) {
            const auto sep = k.find('\x1f');
            problems.add(accountName(k.substr(0, sep), k.substr(sep + 1)) +
                         ": no booked detail but balances or running number are not zero");
        }
    }

    {
        Statement s(db, "SELECT GUID, CENTER_NAME, SITE_NAME, BL_CONFIRM, BL_LEDGER FROM TAB_BALANCE_DETAIL "
                        "WHERE (BL_CONFIRM = 1 AND BL_LEDGER IS NOT 1) "
                        "   OR (BL_LEDGER IS NOT NULL AND BL_LEDGER IS NOT 1)");
        while (s.step())
            problems.add(accountName(s.text(1), s.text(2)) + ", detail " + s.text(0) +
                         ": confirmed but not booked by the ledger (or a bad BL_LEDGER mark)");
    }

    {
        Statement s(db, "SELECT CENTER_NAME, SITE_NAME, BALANCE_DATE, BALANCE_TYPE, BALANCE_CONFIRM_MONEY, "
                        "BALANCE_CUR_MONEY, DETAIL_COUNT FROM TAB_BALANCE_SUM");
        while (s.step()) {
            ++report.dailySums;
            const std::string where = "daily sum " + s.text(0) + "/" + s.text(1) + " " + s.text(2) + " " + s.text(3);
            auto it = sums.find(key(key(key(s.text(0), s.text(1)), s.text(2)), s.text(3)));
            if (it == sums.end()) {
                problems.add(where + ": no confirmed detail behind it");
                continue;
            }
            Micros confirm = 0, cur = 0;
            if (!s.micros(4, confirm) || confirm != it->second.confirm)
                problems.add(where + ": BALANCE_CONFIRM_MONEY " + s.text(4) + " but the details sum to " +
                             money(it->second.confirm));
            if (!s.micros(5, cur) || cur != it->second.cur)
                problems.add(where + ": BALANCE_CUR_MONEY " + s.text(5) + " but the details sum to " +
                             money(it->second.cur));
            if (s.isNull(6) || s.integer(6) != it->second.count)
                problems.add(where + ": DETAIL_COUNT " + s.text(6) + " but " + std::to_string(it->second.count) +
                             " details");
            sums.erase(it);
        }
        for (const auto& [k, sum] : sums) {
            std::string readable = k;
            for (char& c : readable)
                if (c == '\x1f')
                    c = ' ';
            problems.add("daily sum " + readable + ": missing (details sum to " + money(sum.confirm) + ")");
        }
    }

    {
        Statement s(db, "SELECT CENTER_NAME, SITE_NAME, BALANCE_DAY, BALANCE_DATE, BALANCE_CONFIRM_MONEY, "
                        "BALANCE_CUR_MONEY, BALANCE_ORDER FROM TAB_BALANCE_SITEDAY_MONEY");
        while (s.step()) {
            ++report.dayBalances;
            const std::string where = "day balance " + s.text(0) + "/" + s.text(1) + " " + s.text(2);
            auto it = dayBalances.find(key(key(s.text(0), s.text(1)), s.text(2)));
            if (it == dayBalances.end()) {
                problems.add(where + ": no confirmed detail on that day");
                continue;
            }
            const DayBalance& expected = it->second;
            Micros confirm = 0, cur = 0;
            if (s.text(3) != expected.date || s.isNull(6) || s.integer(6) != expected.order)
                problems.add(where + ": last detail " + s.text(3) + " #" + s.text(6) + " but the day's last booked is " +
                             expected.date + " #" + std::to_string(expected.order));
            if (!s.micros(4, confirm) || confirm != expected.confirm)
                problems.add(where + ": BALANCE_CONFIRM_MONEY " + s.text(4) + " but the balance after the day is " +
                             money(expected.confirm));
            if (!s.micros(5, cur) || cur != expected.cur)
                problems.add(where + ": BALANCE_CUR_MONEY " + s.text(5) + " but the balance after the day is " +
                             money(expected.cur));
            dayBalances.erase(it);
        }
        for (const auto& [k, balance] : dayBalances) {
            std::string readable = k;
            for (char& c : readable)
                if (c == '\x1f')
                    c = ' ';
            problems.add("day balance " + readable + ": missing (balance after the day " + money(balance.confirm) + ")");
        }
    }
    return report;
}

std::string localTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

namespace {

bool parseDateTime(const std::string& text, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    if (text.size() != 19)
        return false;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) != 6)
        return false;
    static const int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > daysIn[month - 1] || (month == 2 && day == 29 && !leap))
        return false;
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

std::string badTime(const std::string& text)
{
    return "时间\"" + text + "\"无效，格式应为 YYYY-MM-DD HH:MM:SS";
}

} // namespace

std::string snapshotTimeFor(const std::string& localTime)
{
    int y, m, d, hh, mm, ss;
    if (!parseDateTime(localTime, y, m, d, hh, mm, ss))
        throw StoreError(badTime(localTime));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-01 08:59:59", y, m);
    if (localTime < buf) {
        if (--m == 0) {
            m = 12;
            --y;
        }
        std::snprintf(buf, sizeof buf, "%04d-%02d-01 08:59:59", y, m);
    }
    return buf;
}

namespace {
// Writes (or replaces) the snapshot rows at `selectTime` from `rows`, a query giving SELECT_TIME (?1),
// center, site and the two balances per account.
int64_t writeSnapshot(sqlite3* db, const std::string& selectTime, const std::string& rows)
{
    int y, m, d, hh, mm, ss;
    if (!parseDateTime(selectTime, y, m, d, hh, mm, ss))
        throw StoreError(badTime(selectTime));
    Transaction tx(db);
    const std::string sql =
        "INSERT INTO TAB_BALANCE_TIME_SITE (SELECT_TIME, CENTER_NAME, SITE_NAME, BALANCE_TIME, BALANCE_CUR_TIME) " + rows +
        " ON CONFLICT (SELECT_TIME, CENTER_NAME, SITE_NAME) DO UPDATE SET "
        "  BALANCE_TIME = excluded.BALANCE_TIME, BALANCE_CUR_TIME = excluded.BALANCE_CUR_TIME";
    Statement s(db, sql.c_str());
    s.bind(1, selectTime);
    s.step();
    const int64_t written = sqlite3_changes64(db);
    tx.commit();
    return written;
}
} // namespace

int64_t takeSnapshot(sqlite3* db, const std::string& selectTime)
{
    return writeSnapshot(db, selectTime,
                         "SELECT ?1, a.CENTER_NAME, a.SITE_NAME, "
                         "  coalesce((SELECT d.BALANCE_BACK_CONFIRM_MONEY FROM TAB_BALANCE_DETAIL d "
                         "            WHERE d.CENTER_NAME = a.CENTER_NAME AND d.SITE_NAME = a.SITE_NAME AND d.BL_LEDGER = 1 "
                         "              AND d.BALANCE_DATE <= ?1 ORDER BY d.BALANCE_ORDER DESC LIMIT 1), 0), "
                         "  coalesce((SELECT d.BALANCE_BACK_CUR_MONEY FROM TAB_BALANCE_DETAIL d "
                         "            WHERE d.CENTER_NAME = a.CENTER_NAME AND d.SITE_NAME = a.SITE_NAME AND d.BL_LEDGER = 1 "
                         "              AND d.BALANCE_DATE <= ?1 ORDER BY d.BALANCE_ORDER DESC LIMIT 1), 0) "
                         "FROM TAB_BALANCE_ACCOUNT a WHERE true");
}

int64_t takeSnapshotOfCurrentBalances(sqlite3* db, const std::string& selectTime)
{
    return writeSnapshot(db, selectTime,
                         "SELECT ?1, CENTER_NAME, SITE_NAME, CONFIRM_MONEY, CUR_MONEY FROM TAB_BALANCE_ACCOUNT WHERE true");
}

void markPaid(sqlite3* db, const std::string& guid)
{
    Transaction tx(db);
    {
        Statement s(db, "SELECT BL_CONFIRM FROM TAB_BALANCE_DETAIL WHERE GUID = ?1");
        s.bind(1, guid);
        if (!s.step())
            throw StoreError("没有GUID为\"" + guid + "\"的结算明细！");
        if (!s.isNull(0) && s.integer(0) == 1)
            throw StoreError("GUID为\"" + guid + "\"的结算明细已经确认，不能重复确认！");
    }
    Statement u(db, "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1 WHERE GUID = ?1");
    u.bind(1, guid);
    u.step();
    tx.commit();
}

} // namespace bstore
