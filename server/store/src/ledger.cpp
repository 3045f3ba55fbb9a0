/*
 * Checks a money ledger for consistency, writes balance snapshots and confirms single details.
 * verifyLedger reads accounts and then details into compact integer records, replays each
 * account's booked details by running number, and compares the results with the stored account
 * balances, daily sums and day balances; it changes no data and collects the differences as text
 * lines. The snapshot functions share writeSnapshot, which inserts or replaces one row per account
 * for a given time. Amounts are compared as whole millionths, so rounding in floating-point sums
 * cannot cause false differences.
 */
#include "bstore/ledger.h"

#include "bstore/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

namespace bstore {

namespace {

// Money in exact millionths. 128 bits: no sum of a file's amounts, however made, overflows.
using Micros = __int128;

// Prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // If this throws, the destructor does not run, but sqlite3_prepare_v2 leaves a null
        // statement on error, so nothing leaks.
        check(db, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr), sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True while there is a row and false at the end; other result codes go to check.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        check(db_, rc, "step");
        return false;
    }
    void bind(int index, const std::string& text) {
        check(db_, sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
              "bind");
    }
    std::string text(int column) const {
        // Fetch the text before asking for its length: the first call may convert the value, and
        // the length must be that of the converted text. NULL becomes an empty string.
        const unsigned char* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    sqlite3_stmt* handle() const { return stmt_; }

    // Money as integer millionths; false when the value is not a finite number.
    bool micros(int column, Micros& out) const {
        switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            out = Micros(sqlite3_column_int64(stmt_, column)) * 1000000;
            return true;
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt_, column);
            // With this limit the scaled value stays below about 1e36, well inside the 128-bit
            // range of about 1.7e38.
            if (!std::isfinite(d) || std::fabs(d) > 1e30) return false;
            // Whole part and fraction apart: d * 1e6 would round away millionths above 2^53.
            const double whole = std::trunc(d);
            // 12.34 gives 12 * 1000000 + 340000 = 12340000. For -1.5 both parts are negative,
            // -1000000 and -500000, so the sum keeps the sign.
            out = Micros(whole) * 1000000 + Micros(std::round((d - whole) * 1e6));
            return true;
        }
        // NULL, text and blobs are refused and leave out unchanged, so a caller that started from
        // 0 still has 0.
        default:
            return false;
        }
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Prints millionths in the shortest exact form: 12340000 becomes "12.34" and 5000000 becomes "5".
std::string money(Micros micros) {
    const bool negative = micros < 0;
    using Magnitude = unsigned __int128;
    // Negating the lowest Micros value directly would overflow, so 1 is added before the negation
    // and given back in unsigned arithmetic.
    const Magnitude magnitude = negative ? Magnitude(-(micros + 1)) + 1 : Magnitude(micros);
    std::string s;
    // The s.empty() test forces one digit even when the whole part is 0, so 500000 prints as "0.5"
    // and not ".5".
    for (Magnitude whole = magnitude / 1000000; s.empty() || whole > 0; whole /= 10)
        s.insert(s.begin(), char('0' + int(whole % 10)));
    uint64_t fraction = uint64_t(magnitude % 1000000);
    if (fraction) {
        char buf[8];
        // Zero padding to six digits keeps the place value: 50000 becomes "050000", then "05", so
        // the amount reads 0.05.
        std::snprintf(buf, sizeof buf, "%06llu", static_cast<unsigned long long>(fraction));
        std::string f(buf);
        while (!f.empty() && f.back() == '0') f.pop_back();
        s += "." + f;
    }
    return negative ? "-" + s : s;
}

// A detail's amounts and balances in whole millionths.
struct Amounts {
    // Zero defaults matter: a column that is not a number leaves its field untouched, and the sums
    // still add it.
    Micros confirm = 0, cur = 0, preConfirm = 0, backConfirm = 0, preCur = 0, backCur = 0;
};

// One booked detail as read in the sequential pass: integers only, no text. The six values are
// kept in 64 bits when they fit; the rare row with a larger one keeps them apart in 128 bits.
struct Booked {
    int64_t order;
    int64_t rowid;
    int64_t date;  // YYYYMMDDhhmmss for a well-formed date, else an index into the odd dates
    int64_t m[6];  // confirm, cur, pre confirm, back confirm, pre cur, back cur; or the wide index
    // Index into accounts, and also into perAccount.
    uint32_t account;
    // Id from the days interner for the date cut to midnight; type below is an id from types.
    uint32_t day;
    uint32_t type;
    uint8_t flags;
};
// Separate bits, so one row can carry several. Test kWide before using m and kOddDate before using
// date, because both fields then hold an index instead of a value.
constexpr uint8_t kNotConfirmed = 1, kNotNumeric = 2, kWide = 4, kOddDate = 8;

// Small integer ids for texts: an open-addressing table over one buffer holding every text, so a
// lookup touches a few cache lines however many texts there are; the last hit is remembered
// (days and types come in runs).
class Interner {
public:
    // The slot count must stay a power of two, since size - 1 serves as the mask that turns a hash
    // into a position.
    Interner() : slots_(64) {}
    // The id of `text`, made when new.
    uint32_t id(std::string_view text) {
        if (last_ != kNone && text == this->text(last_)) return last_;
        const uint64_t h = hash(text);
        size_t i = h & (slots_.size() - 1);
        // Linear probing ends at the first empty slot. One exists because the table is grown as
        // soon as it is more than half full.
        for (; slots_[i].id != kNone; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i].hash == h && text == this->text(slots_[i].id)) return last_ = slots_[i].id;
        const uint32_t id = uint32_t(spans_.size());
        // Positions are kept as offsets, because appending may move the buffer and would break
        // pointers into it.
        spans_.push_back({bytes_.size(), text.size()});
        bytes_.append(text);
        slots_[i] = {h, id};
        // With 64 slots the 33rd text triggers growth, as 66 > 64, and the table gets 128 slots.
        if (spans_.size() * 2 > slots_.size()) grow();
        return last_ = id;
    }
    // The id of `text`, or kNone.
    uint32_t find(std::string_view text) const {
        const uint64_t h = hash(text);
        for (size_t i = h & (slots_.size() - 1); slots_[i].id != kNone; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i].hash == h && text == this->text(slots_[i].id)) return slots_[i].id;
        return kNone;
    }
    // The view points into bytes_ and may dangle once id() adds another text. The id must be one
    // that id() returned, not kNone.
    std::string_view text(uint32_t id) const {
        return std::string_view(bytes_).substr(spans_[id].first, spans_[id].second);
    }
    size_t size() const { return spans_.size(); }
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t id = kNone;
    };
    static uint64_t hash(std::string_view text) { return std::hash<std::string_view>{}(text)*0x9E3779B97F4A7C15ull; }
    // Moves entries by their stored hash; no text is read or compared, because all entries are
    // known to differ. Ids do not change, so those already held by callers stay valid.
    void grow() {
        std::vector<Slot> bigger(slots_.size() * 2);
        for (const Slot& s : slots_) {
            if (s.id == kNone) continue;
            size_t i = s.hash & (bigger.size() - 1);
            while (bigger[i].id != kNone) i = (i + 1) & (bigger.size() - 1);
            bigger[i] = s;
        }
        slots_.swap(bigger);
    }

    std::vector<Slot> slots_;
    std::vector<std::pair<size_t, size_t>> spans_;  // offset and length in bytes_
    std::string bytes_;
    uint32_t last_ = kNone;
};

// One center and site pair, known from an account row, from a detail, or from both. The money
// fields are the stored balances, not sums of details.
struct Account {
    std::string center, site;
    Micros confirm = 0;
    Micros cur = 0;
    // False when the stored balance is not a number; confirm is then 0 and must not be taken as a
    // real zero.
    bool confirmNumeric = true;
    bool curNumeric = true;
    // Stays false for an account that only details mention.
    bool hasRow = false;
    int64_t lastOrder = 0;
    uint32_t booked = 0;  // booked details
};

// Totals of the booked details that share an account, a day and a type.
struct DaySum {
    Micros confirm = 0;
    Micros cur = 0;
    int64_t count = 0;
};

class Problems {
public:
    Problems(VerifyReport& report, size_t max) : report_(report), max_(max) {}
    // The line is only made when it is kept.
    template <typename Line>
    void add(Line line) {
        // Counts past the limit too, so the report tells how many problems there were even when
        // their lines were dropped. Building a line may cost a GUID query, which is why it comes
        // as a callable.
        ++report_.problemCount;
        if (report_.problems.size() < max_) report_.problems.push_back(line());
    }

private:
    VerifyReport& report_;
    size_t max_;
};

std::string accountName(const std::string& center, const std::string& site) {
    return "account " + center + "/" + site;
}

// Like Statement::text but without a copy. The view belongs to SQLite and ends with the next step
// of the statement, so keep a copy of anything needed longer.
std::string_view columnText(sqlite3_stmt* s, int column) {
    const unsigned char* p = sqlite3_column_text(s, column);
    return p ? std::string_view(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(s, column)))
             : std::string_view();
}

// As SQL's `x = 1` on a NUMBER column.
bool isOne(sqlite3_stmt* s, int column) {
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(s, column) == 1;
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, column) == 1.0;
    default:
        return false;
    }
}

// 'YYYY-MM-DD hh:mm:ss' as the number YYYYMMDDhhmmss; false for any other text.
bool packDate(std::string_view t, int64_t& out) {
    // Only the shape is checked, not ranges: month 13 packs as well. That is enough here, since
    // equal numbers mean equal texts and unpackDate gives the same text back. '2024-03-05
    // 08:09:10' becomes 20240305080910.
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
    int64_t v = 0;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
    }
    out = v;
    return true;
}

std::string unpackDate(int64_t v) {
    char buf[48];
    // Takes the digits apart again: 20240305080910 / 10000000000 is 2024, and 20240305080910 /
    // 100000000 % 100 is 3, printed as 03.
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", (long long)(v / 10000000000),
                  (long long)(v / 100000000 % 100), (long long)(v / 1000000 % 100), (long long)(v / 10000 % 100),
                  (long long)(v / 100 % 100), (long long)(v % 100));
    return buf;
}

// Money as integer millionths; false when the value is not a finite number.
bool columnMicros(sqlite3_stmt* s, int column, Micros& out) {
    // Gives the same results as Statement::micros, for use on a bare statement in the detail pass;
    // a change to one belongs in the other as well.
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        out = Micros(sqlite3_column_int64(s, column)) * 1000000;
        return true;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(s, column);
        if (!std::isfinite(d) || std::fabs(d) > 1e30) return false;
        // Whole part and fraction apart: d * 1e6 would round away millionths above 2^53.
        const double whole = std::trunc(d);
        // The rounded fraction lies between -1000000 and 1000000, so 64 bits hold it.
        const Micros fraction = Micros(int64_t(std::round((d - whole) * 1e6)));
        // Below 9e15 the whole part fits 64 bits and both conversions give the same number; larger
        // values need the direct 128-bit one.
        out = (std::fabs(whole) < 9e15 ? Micros(int64_t(whole)) : Micros(whole)) * 1000000 + fraction;
        return true;
    }
    default:
        return false;
    }
}

// In money the 64-bit limit is about 9.22e12, so an amount of 10000000000000 is the kind that goes
// to the wide list.
bool fits64(Micros v) {
    return v >= Micros(INT64_MIN) && v <= Micros(INT64_MAX);
}

}  // namespace

// Keeps at most maxProblems lines but counts all problems. The connection must not already be in a
// transaction, because SQLite refuses a nested BEGIN.
VerifyReport verifyLedger(sqlite3* db, size_t maxProblems) {
    VerifyReport report;
    Problems problems(report, maxProblems);

    // One consistent read of the whole ledger, even while writers go on (WAL).
    check(db, sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr), "begin");
    // Ends the read on return and on exceptions. It is declared before the statements, so they are
    // finalized first.
    struct EndRead {
        sqlite3* db;
        ~EndRead() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    } endRead{db};

    // Accounts get ids by center and site; details of an account without a row get one too.
    Interner accountIds;
    std::vector<Account> accounts;
    std::string keyBuffer;
    auto accountKey = [&keyBuffer](std::string_view center, std::string_view site) -> std::string_view {
        keyBuffer.assign(center);
        // The separator keeps pairs apart that would otherwise join to the same key, such as "ab"
        // + "c" and "a" + "bc". The returned view refers to keyBuffer and lasts until the next
        // call.
        keyBuffer += '\x1f';
        keyBuffer += site;
        return keyBuffer;
    };
    auto accountOf = [&](std::string_view center, std::string_view site) {
        const uint32_t id = accountIds.id(accountKey(center, site));
        // Ids are handed out as 0, 1, 2 and so on, so a new id equals the current number of
        // accounts and the two containers stay in step. Adding an account may move the vector and
        // invalidate references into it.
        if (id == accounts.size()) {
            accounts.emplace_back();
            accounts.back().center = center;
            accounts.back().site = site;
        }
        return id;
    };
    {
        Statement s(db,
                    "SELECT CENTER_NAME, SITE_NAME, CONFIRM_MONEY, CUR_MONEY, LAST_BALANCE_ORDER "
                    "FROM TAB_BALANCE_ACCOUNT");
        while (s.step()) {
            Account& a = accounts[accountOf(s.text(0), s.text(1))];
            a.hasRow = true;
            a.confirmNumeric = s.micros(2, a.confirm);
            a.curNumeric = s.micros(3, a.cur);
            // A missing last running number counts as 0, the value expected of an account without
            // bookings.
            a.lastOrder = s.isNull(4) ? 0 : s.integer(4);
            ++report.accounts;
        }
    }

    // One sequential pass over the details in storage order, keeping integers only.
    Interner days, types;
    // Each account's booked details in a list of its own: the pass appends to a few thousand lists,
    // whose ends stay in cache, and the ordered pass below reads each list straight through.
    std::vector<std::vector<Booked>> perAccount;
    // Details seen with BL_LEDGER = 1, whether or not their other columns make sense.
    int64_t bookedCount = 0;
    // Amounts of kWide rows; Booked::m[0] is the index here.
    std::vector<Amounts> wide;
    // Date texts that packDate refused, kept unchanged so they can still be compared and printed.
    std::vector<std::string> oddDates;
    struct Unbooked {
        int64_t rowid;
        uint32_t account;
    };
    std::vector<Unbooked> unbooked;
    {
        Statement st(db,
                     "SELECT rowid, CENTER_NAME, SITE_NAME, BALANCE_ORDER, BALANCE_DATE, BALANCE_TYPE, "
                     "BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, BALANCE_PRE_CONFIRM_MONEY, "
                     "BALANCE_BACK_CONFIRM_MONEY, BALANCE_PRE_CUR_MONEY, BALANCE_BACK_CUR_MONEY, BL_CONFIRM, BL_LEDGER "
                     "FROM TAB_BALANCE_DETAIL");
        sqlite3_stmt* s = st.handle();
        std::string dayBuffer;
        while (st.step()) {
            const bool ledger = isOne(s, 13);
            if (!ledger) {
                // A row that is neither confirmed nor marked is simply pending and is skipped. A
                // confirmed one, or one with another mark such as 0, is kept for the problem list.
                if (isOne(s, 12) || sqlite3_column_type(s, 13) != SQLITE_NULL)
                    unbooked.push_back({sqlite3_column_int64(s, 0), accountOf(columnText(s, 1), columnText(s, 2))});
                continue;
            }
            // Zero initialization is needed, as the flags are only ever added with |=.
            Booked b{};
            b.rowid = sqlite3_column_int64(s, 0);
            b.account = accountOf(columnText(s, 1), columnText(s, 2));
            // A NULL running number becomes 0. As numbering starts at 1, the ordered pass will
            // report it.
            b.order = sqlite3_column_type(s, 3) == SQLITE_NULL ? 0 : sqlite3_column_int64(s, 3);
            const std::string_view date = columnText(s, 4);
            // packDate leaves its output alone on failure, and the field is then reused as the
            // index of the text.
            if (!packDate(date, b.date)) {
                b.flags |= kOddDate;
                b.date = int64_t(oddDates.size());
                oddDates.emplace_back(date);
            }
            // Cuts '2024-03-05 08:09:10' to '2024-03-05 00:00:00', the form in which the stored
            // daily tables are looked up later. A shorter text is taken as far as it goes.
            dayBuffer.assign(date.substr(0, 10));
            dayBuffer += " 00:00:00";
            b.day = days.id(dayBuffer);
            b.type = types.id(columnText(s, 5));
            if (sqlite3_column_type(s, 12) == SQLITE_NULL || sqlite3_column_int64(s, 12) != 1) b.flags |= kNotConfirmed;
            Amounts a;
            // The single & is deliberate: with && the first bad column would stop the reading and
            // leave the later, good amounts at 0.
            const bool numeric = columnMicros(s, 6, a.confirm) & columnMicros(s, 7, a.cur) &
                                 columnMicros(s, 8, a.preConfirm) & columnMicros(s, 9, a.backConfirm) &
                                 columnMicros(s, 10, a.preCur) & columnMicros(s, 11, a.backCur);
            if (!numeric) b.flags |= kNotNumeric;
            // All six values must fit, because a row is kept either wholly in m or wholly in wide.
            if (fits64(a.confirm) && fits64(a.cur) && fits64(a.preConfirm) && fits64(a.backConfirm) &&
                fits64(a.preCur) && fits64(a.backCur)) {
                b.m[0] = int64_t(a.confirm), b.m[1] = int64_t(a.cur), b.m[2] = int64_t(a.preConfirm);
                b.m[3] = int64_t(a.backConfirm), b.m[4] = int64_t(a.preCur), b.m[5] = int64_t(a.backCur);
            } else {
                b.flags |= kWide;
                b.m[0] = int64_t(wide.size());
                wide.push_back(a);
            }
            ++accounts[b.account].booked;
            // Accounts found during this pass may lie beyond the end of perAccount, so it grows to
            // the full account count in one go.
            if (perAccount.size() <= b.account) perAccount.resize(accounts.size());
            perAccount[b.account].push_back(b);
            ++bookedCount;
        }
    }
    report.bookedDetails = bookedCount;
    // Accounts seen after the last growth get an empty list, so any account id is a valid index.
    perAccount.resize(accounts.size());

    // Accounts in site, center order as the running-number index holds them; within an account by
    // running number.
    std::vector<uint32_t> accountOrder;
    // Accounts without booked details get no rank; their stored values are checked in a loop of
    // their own further down.
    for (uint32_t a = 0; a < accounts.size(); ++a)
        if (accounts[a].booked) accountOrder.push_back(a);
    std::sort(accountOrder.begin(), accountOrder.end(), [&](uint32_t x, uint32_t y) {
        const int c = accounts[x].site.compare(accounts[y].site);
        return c ? c < 0 : accounts[x].center < accounts[y].center;
    });
    // Ids follow the order of discovery, ranks the sorted order. kNone marks an account with no
    // booked detail.
    std::vector<uint32_t> rankOf(accounts.size(), Interner::kNone);
    for (uint32_t r = 0; r < accountOrder.size(); ++r) rankOf[accountOrder[r]] = r;

    Statement guidOf(db, "SELECT GUID FROM TAB_BALANCE_DETAIL WHERE rowid = ?1");
    auto guid = [&guidOf](int64_t rowid) {
        sqlite3_stmt* s = guidOf.handle();
        // The statement is reused, and SQLite rejects a bind on one that has been stepped and not
        // reset.
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, rowid);
        return guidOf.step() ? guidOf.text(0) : std::string();
    };
    // Undoes the packing, so callers need not know whether a row was stored in 64 or 128 bits.
    auto amounts = [&](const Booked& b) {
        if (b.flags & kWide) return wide[size_t(b.m[0])];
        return Amounts{b.m[0], b.m[1], b.m[2], b.m[3], b.m[4], b.m[5]};
    };
    auto dateText = [&](const Booked& b) {
        return (b.flags & kOddDate) ? oddDates[size_t(b.date)] : unpackDate(b.date);
    };

    // What the details give for the daily sums and day balances, in (account rank, day, type) and
    // (account rank, day) order, for lookups by binary search.
    struct SumEntry {
        uint32_t rank, day, type;
        // Set when a stored row claims the entry. A second stored row with the same key is then
        // reported, and entries still unset at the end are reported as missing.
        bool matched;
        DaySum sum;
    };
    struct BalanceEntry {
        uint32_t rank, day;
        bool matched;
        // An index into the sorted list, so that list must not be reordered after the ordered
        // pass.
        uint32_t detail;  // the day's last booked detail in its account's list
    };
    std::vector<SumEntry> sums;
    // The entries of rank r run from sumStart[r] up to, not including, sumStart[r + 1]. Accounts
    // with 3 and 2 entries give 0, 3, 5.
    std::vector<uint32_t> sumStart(1, 0), balanceStart(1, 0);  // each account's entries, by rank
    std::vector<BalanceEntry> balances;
    struct DayType {
        uint64_t key;  // day << 32 | type
        uint32_t detail;
    };
    std::vector<DayType> dayTypes;

    // The ordered pass, account by account, running number by running number.
    for (uint32_t rank = 0; rank < accountOrder.size(); ++rank) {
        const uint32_t id = accountOrder[rank];
        const Account& acct = accounts[id];
        std::vector<Booked>& list = perAccount[id];
        const auto first = list.begin(), last = list.end();
        auto before = [](const Booked& x, const Booked& y) {
            // The rowid breaks ties, so details with a repeated running number are replayed in the
            // same order each time.
            return x.order != y.order ? x.order < y.order : x.rowid < y.rowid;
        };
        if (!std::is_sorted(first, last, before)) std::sort(first, last, before);
        // An account's first booked detail must have number 1, and below, its before balances must
        // be 0.
        int64_t expectedOrder = 1, lastOrder = 0;
        Micros sumConfirm = 0, sumCur = 0, prevBackConfirm = 0, prevBackCur = 0;
        dayTypes.clear();
        for (auto it = first; it != last; ++it) {
            const Booked& b = *it;
            auto where = [&] { return accountName(acct.center, acct.site) + ", detail " + guid(b.rowid); };
            const int64_t order = b.order;
            if (order != expectedOrder) {
                // For 1, 2, 2, 3 only the second 2 is reported, as a repeat.
                if (order < expectedOrder)
                    problems.add([&] { return where() + ": running number " + std::to_string(order) + " repeats"; });
                else
                    problems.add([&] {
                        return where() + ": running number " + std::to_string(order) + " where " +
                               std::to_string(expectedOrder) + " was expected (gap)";
                    });
            }
            // Counting goes on from the number found, so one gap gives one line: in 1, 2, 5, 6
            // only the 5 is reported.
            expectedOrder = order + 1;
            lastOrder = order;
            if (b.flags & kNotConfirmed) problems.add([&] { return where() + ": booked but BL_CONFIRM is not 1"; });

            const Amounts a = amounts(b);
            // When a value is unreadable its place holds 0, and comparing balances would only add
            // misleading lines.
            if (b.flags & kNotNumeric) {
                problems.add([&] { return where() + ": an amount or balance is not a number"; });
            } else {
                if (a.preConfirm != prevBackConfirm)
                    problems.add([&] {
                        return where() + ": BALANCE_PRE_CONFIRM_MONEY " + money(a.preConfirm) +
                               " differs from the previous after balance " + money(prevBackConfirm);
                    });
                // Sums of two stored amounts cannot overflow here, as each is at most about 1e36
                // in size.
                if (a.backConfirm != a.preConfirm + a.confirm)
                    problems.add([&] {
                        return where() + ": BALANCE_BACK_CONFIRM_MONEY " + money(a.backConfirm) + " is not " +
                               money(a.preConfirm) + " + " + money(a.confirm);
                    });
                if (a.preCur != prevBackCur)
                    problems.add([&] {
                        return where() + ": BALANCE_PRE_CUR_MONEY " + money(a.preCur) +
                               " differs from the previous after balance " + money(prevBackCur);
                    });
                if (a.backCur != a.preCur + a.cur)
                    problems.add([&] {
                        return where() + ": BALANCE_BACK_CUR_MONEY " + money(a.backCur) + " is not " + money(a.preCur) +
                               " + " + money(a.cur);
                    });
            }
            // Rows with an unreadable amount still take part, adding 0 for that amount.
            sumConfirm += a.confirm;
            sumCur += a.cur;
            // The next detail is compared with the balance stored here, not with a recomputed one.
            // A single wrong balance is therefore reported where the chain breaks and not again on
            // all details after it.
            prevBackConfirm = a.backConfirm;
            prevBackCur = a.backCur;
            // With the day in the upper half, sorting by key groups first by day and then by type,
            // which the merging below relies on.
            dayTypes.push_back({uint64_t(b.day) << 32 | b.type, uint32_t(it - list.begin())});
        }

        // Daily sums by (day, type), and each day's last detail in running order.
        std::sort(dayTypes.begin(), dayTypes.end(), [](const DayType& x, const DayType& y) {
            return x.key != y.key ? x.key < y.key : x.detail < y.detail;
        });
        for (size_t i = 0; i < dayTypes.size();) {
            const uint64_t key = dayTypes[i].key;
            const uint32_t day = uint32_t(key >> 32);
            // The narrowing cast keeps the lower 32 bits, which are the type id.
            SumEntry e{rank, day, uint32_t(key), false, {}};
            uint32_t lastOfDay = 0;
            for (; i < dayTypes.size() && dayTypes[i].key == key; ++i) {
                const Amounts a = amounts(list[dayTypes[i].detail]);
                e.sum.confirm += a.confirm;
                e.sum.cur += a.cur;
                ++e.sum.count;
                // Details with equal keys are sorted by position, so the last one seen is the
                // latest.
                lastOfDay = dayTypes[i].detail;
            }
            sums.push_back(e);
            // The types of one day follow each other, so they share one balance entry. The maximum
            // is needed because types may interleave: with details 0 and 3 of one type and 1 and 2
            // of the next, the day ends at 3.
            if (!balances.empty() && balances.back().rank == rank && balances.back().day == day)
                balances.back().detail = std::max(balances.back().detail, lastOfDay);
            else
                balances.push_back({rank, day, false, lastOfDay});
        }

        // Must come before the early continue below. A rank without its end positions would shift
        // the ranges of all later accounts.
        sumStart.push_back(uint32_t(sums.size()));
        balanceStart.push_back(uint32_t(balances.size()));

        // Without a row there are no stored balances to compare, but the sums and day balances
        // made above still count.
        if (!acct.hasRow) {
            problems.add([&] { return accountName(acct.center, acct.site) + ": booked details but no account row"; });
            continue;
        }
        // The flag is tested first, because an unreadable balance is held as 0 and could equal a
        // sum of 0 by chance.
        if (!acct.confirmNumeric || acct.confirm != sumConfirm)
            problems.add([&] {
                return accountName(acct.center, acct.site) + ": CONFIRM_MONEY " +
                       (acct.confirmNumeric ? money(acct.confirm) : "(not a number)") +
                       " differs from the sum of its confirmed details " + money(sumConfirm);
            });
        if (!acct.curNumeric || acct.cur != sumCur)
            problems.add([&] {
                return accountName(acct.center, acct.site) + ": CUR_MONEY " +
                       (acct.curNumeric ? money(acct.cur) : "(not a number)") +
                       " differs from the sum of its confirmed details " + money(sumCur);
            });
        // lastOrder is the number of the last detail after sorting, which is the highest in the
        // list.
        if (acct.lastOrder != lastOrder)
            problems.add([&] {
                return accountName(acct.center, acct.site) + ": last running number " + std::to_string(acct.lastOrder) +
                       " but the last booked detail has " + std::to_string(lastOrder);
            });
    }

    for (const Account& a : accounts) {
        // Accounts with bookings were compared in the ordered pass, and those without a row have
        // nothing stored to compare.
        if (!a.hasRow || a.booked) continue;
        if (a.confirm != 0 || a.cur != 0 || a.lastOrder != 0 || !a.confirmNumeric || !a.curNumeric)
            problems.add([&] {
                return accountName(a.center, a.site) + ": no booked detail but balances or running number are not zero";
            });
    }

    for (const Unbooked& u : unbooked)
        problems.add([&] {
            return accountName(accounts[u.account].center, accounts[u.account].site) + ", detail " + guid(u.rowid) +
                   ": confirmed but not booked by the ledger (or a bad BL_LEDGER mark)";
        });

    // Where the stored daily sums and day balances find what the details give: a binary search among
    // the entries of their account. The stored tables keep an account's rows together, so the
    // searches of consecutive rows stay within a few cache lines.
    auto findSum = [&](uint32_t rank, uint32_t day, uint32_t type) -> size_t {
        // The rank must be a real one; callers rule out kNone before calling.
        const auto first = sums.begin() + sumStart[rank], last = sums.begin() + sumStart[rank + 1];
        // Day and type ids are compared as numbers in the order of the earlier sort. They reflect
        // the order of first appearance, not the calendar, which does not matter for an exact
        // match.
        const auto it = std::lower_bound(first, last, std::pair{day, type},
                                         [](const SumEntry& x, const std::pair<uint32_t, uint32_t>& k) {
                                             return std::pair{x.day, x.type} < k;
                                         });
        // sums.size() stands for not found, which callers test with at < sums.size().
        return it != last && it->day == day && it->type == type ? size_t(it - sums.begin()) : sums.size();
    };
    auto findBalance = [&](uint32_t rank, uint32_t day) -> size_t {
        const auto first = balances.begin() + balanceStart[rank], last = balances.begin() + balanceStart[rank + 1];
        const auto it = std::lower_bound(first, last, day, [](const BalanceEntry& x, uint32_t k) { return x.day < k; });
        return it != last && it->day == day ? size_t(it - balances.begin()) : balances.size();
    };

    // The rank of the account a row names, or kNone when it has no booked detail.
    auto rankNamed = [&](sqlite3_stmt* h) {
        // Uses find and not id, so names that occur only in the stored tables add no accounts and
        // rankOf stays large enough.
        const uint32_t account = accountIds.find(accountKey(columnText(h, 0), columnText(h, 1)));
        return account == Interner::kNone ? Interner::kNone : rankOf[account];
    };
    {
        Statement s(db,
                    "SELECT CENTER_NAME, SITE_NAME, BALANCE_DATE, BALANCE_TYPE, BALANCE_CONFIRM_MONEY, "
                    "BALANCE_CUR_MONEY, DETAIL_COUNT FROM TAB_BALANCE_SUM");
        while (s.step()) {
            ++report.dailySums;
            sqlite3_stmt* h = s.handle();
            // Reads the current row when called, so it must run before the next step; problems.add
            // calls it at once or not at all.
            auto where = [&] { return "daily sum " + s.text(0) + "/" + s.text(1) + " " + s.text(2) + " " + s.text(3); };
            const uint32_t rank = rankNamed(h);
            // The stored date must equal the midnight text built from the details, character for
            // character. Any other text yields kNone.
            const uint32_t day = days.find(columnText(h, 2)), type = types.find(columnText(h, 3));
            SumEntry* e = nullptr;
            if (rank != Interner::kNone && day != Interner::kNone && type != Interner::kNone) {
                const size_t at = findSum(rank, day, type);
                // An entry already claimed counts as not found, which is how a duplicate stored
                // row comes to light.
                if (at < sums.size() && !sums[at].matched) e = &sums[at];
            }
            if (!e) {
                problems.add([&] { return where() + ": no confirmed detail behind it"; });
                continue;
            }
            e->matched = true;
            const DaySum& sum = e->sum;
            Micros confirm = 0, cur = 0;
            // An unreadable amount is reported even when the sum is 0. The message shows the
            // stored text as it is, since there may be no number to format.
            if (!s.micros(4, confirm) || confirm != sum.confirm)
                problems.add([&] {
                    return where() + ": BALANCE_CONFIRM_MONEY " + s.text(4) + " but the details sum to " +
                           money(sum.confirm);
                });
            if (!s.micros(5, cur) || cur != sum.cur)
                problems.add([&] {
                    return where() + ": BALANCE_CUR_MONEY " + s.text(5) + " but the details sum to " + money(sum.cur);
                });
            // NULL would read as the integer 0, so it is tested separately.
            if (s.isNull(6) || s.integer(6) != sum.count)
                problems.add([&] {
                    return where() + ": DETAIL_COUNT " + s.text(6) + " but " + std::to_string(sum.count) + " details";
                });
        }
        // What no stored row has claimed by now is missing from the table.
        for (const SumEntry& e : sums) {
            if (e.matched) continue;
            // Entries carry a rank, so accountOrder turns it back into an account id first.
            const Account& a = accounts[accountOrder[e.rank]];
            problems.add([&] {
                return "daily sum " + a.center + " " + a.site + " " + std::string(days.text(e.day)) + " " +
                       std::string(types.text(e.type)) + ": missing (details sum to " + money(e.sum.confirm) + ")";
            });
        }
    }

    {
        Statement s(db,
                    "SELECT CENTER_NAME, SITE_NAME, BALANCE_DAY, BALANCE_DATE, BALANCE_CONFIRM_MONEY, "
                    "BALANCE_CUR_MONEY, BALANCE_ORDER FROM TAB_BALANCE_SITEDAY_MONEY");
        while (s.step()) {
            ++report.dayBalances;
            sqlite3_stmt* h = s.handle();
            auto where = [&] { return "day balance " + s.text(0) + "/" + s.text(1) + " " + s.text(2); };
            const uint32_t rank = rankNamed(h);
            const uint32_t day = days.find(columnText(h, 2));
            BalanceEntry* e = nullptr;
            if (rank != Interner::kNone && day != Interner::kNone) {
                const size_t at = findBalance(rank, day);
                // As with the daily sums, a second row for the same account and day is treated as
                // having no detail.
                if (at < balances.size() && !balances[at].matched) e = &balances[at];
            }
            if (!e) {
                problems.add([&] { return where() + ": no confirmed detail on that day"; });
                continue;
            }
            e->matched = true;
            // The day's last detail is the one with the highest running number, whatever the time
            // of day in its date.
            const Booked& last = perAccount[accountOrder[e->rank]][e->detail];
            const Amounts expected = amounts(last);
            Micros confirm = 0, cur = 0;
            const std::string_view date = columnText(h, 3);
            int64_t packed = 0;
            // Compared in the form the detail was stored in: odd dates as text, the others as
            // packed numbers. A malformed stored date never equals a well-formed one.
            const bool sameDate = (last.flags & kOddDate) ? date == oddDates[size_t(last.date)]
                                                          : packDate(date, packed) && packed == last.date;
            if (!sameDate || s.isNull(6) || s.integer(6) != last.order)
                problems.add([&] {
                    return where() + ": last detail " + s.text(3) + " #" + s.text(6) +
                           " but the day's last booked is " + dateText(last) + " #" + std::to_string(last.order);
                });
            // The expected figure is the after balance stored in that last detail, not a new sum.
            // If the detail itself is wrong, the ordered pass has reported it.
            if (!s.micros(4, confirm) || confirm != expected.backConfirm)
                problems.add([&] {
                    return where() + ": BALANCE_CONFIRM_MONEY " + s.text(4) + " but the balance after the day is " +
                           money(expected.backConfirm);
                });
            if (!s.micros(5, cur) || cur != expected.backCur)
                problems.add([&] {
                    return where() + ": BALANCE_CUR_MONEY " + s.text(5) + " but the balance after the day is " +
                           money(expected.backCur);
                });
        }
        // Days with booked details that no stored row covers.
        for (const BalanceEntry& e : balances) {
            if (e.matched) continue;
            const Account& a = accounts[accountOrder[e.rank]];
            problems.add([&] {
                return "day balance " + a.center + " " + a.site + " " + std::string(days.text(e.day)) +
                       ": missing (balance after the day " +
                       money(amounts(perAccount[accountOrder[e.rank]][e.detail]).backConfirm) + ")";
            });
        }
    }
    return report;
}

// Uses the time zone of the process and gives the 19-character form that parseDateTime accepts.
std::string localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

namespace {

// Accepts a 19-character date and time that exists in the calendar. The output arguments may be
// partly written even when it returns false, so use them only after true.
bool parseDateTime(const std::string& text, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    if (text.size() != 19) return false;
    char tail = 0;
    // The extra %c catches anything after the seconds: it would raise the count to 7, so exactly 6
    // means the text ended there.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) !=
        6)
        return false;
    static const int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested before it is used as an index. February has 29 in the table, and the
    // last condition takes that day away in other years: 1900 fails, 2000 passes.
    if (month < 1 || month > 12 || day < 1 || day > daysIn[month - 1] || (month == 2 && day == 29 && !leap))
        return false;
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

std::string badTime(const std::string& text) {
    return "时间\"" + text + "\"无效，格式应为 YYYY-MM-DD HH:MM:SS";
}

}  // namespace

// Gives the latest first-of-month 08:59:59 that is not after localTime. '2024-03-15 12:00:00'
// gives '2024-03-01 08:59:59', while '2024-03-01 08:00:00' falls back to '2024-02-01 08:59:59'.
std::string snapshotTimeFor(const std::string& localTime) {
    int y, m, d, hh, mm, ss;
    if (!parseDateTime(localTime, y, m, d, hh, mm, ss)) throw StoreError(badTime(localTime));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-01 08:59:59", y, m);
    // Comparing as text works because both sides have the same zero-padded layout with the largest
    // unit first. An equal time keeps the current month.
    if (localTime < buf) {
        // January falls back to December of the year before: '2024-01-01 00:00:00' gives
        // '2023-12-01 08:59:59'.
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
int64_t writeSnapshot(sqlite3* db, const std::string& selectTime, const std::string& rows) {
    int y, m, d, hh, mm, ss;
    // Checked before the transaction starts, so a bad time writes nothing. The parsed numbers are
    // not used further; the text itself is stored.
    if (!parseDateTime(selectTime, y, m, d, hh, mm, ss)) throw StoreError(badTime(selectTime));
    Transaction tx(db);
    // rows is pasted in as SQL, so it must be a fixed query and never user input. It must also
    // have a WHERE clause, if only WHERE true: otherwise SQLite may read the ON of ON CONFLICT as
    // a join condition.
    const std::string sql =
        "INSERT INTO TAB_BALANCE_TIME_SITE (SELECT_TIME, CENTER_NAME, SITE_NAME, BALANCE_TIME, BALANCE_CUR_TIME) " +
        rows +
        " ON CONFLICT (SELECT_TIME, CENTER_NAME, SITE_NAME) DO UPDATE SET "
        "  BALANCE_TIME = excluded.BALANCE_TIME, BALANCE_CUR_TIME = excluded.BALANCE_CUR_TIME";
    Statement s(db, sql.c_str());
    s.bind(1, selectTime);
    s.step();
    // Counts inserted and replaced rows alike, so repeating a snapshot does not give 0.
    const int64_t written = sqlite3_changes64(db);
    tx.commit();
    return written;
}
}  // namespace

// Rebuilds past balances from the details. For each account it takes the after balances of the
// booked detail with the highest running number among those dated up to selectTime, or 0 when
// there is none. The date test compares texts, which follows time order for the fixed format.
int64_t takeSnapshot(sqlite3* db, const std::string& selectTime) {
    return writeSnapshot(
        db, selectTime,
        "SELECT ?1, a.CENTER_NAME, a.SITE_NAME, "
        "  coalesce((SELECT d.BALANCE_BACK_CONFIRM_MONEY FROM TAB_BALANCE_DETAIL d "
        "            WHERE d.CENTER_NAME = a.CENTER_NAME AND d.SITE_NAME = a.SITE_NAME AND d.BL_LEDGER = 1 "
        "              AND d.BALANCE_DATE <= ?1 ORDER BY d.BALANCE_ORDER DESC LIMIT 1), 0), "
        "  coalesce((SELECT d.BALANCE_BACK_CUR_MONEY FROM TAB_BALANCE_DETAIL d "
        "            WHERE d.CENTER_NAME = a.CENTER_NAME AND d.SITE_NAME = a.SITE_NAME AND d.BL_LEDGER = 1 "
        "              AND d.BALANCE_DATE <= ?1 ORDER BY d.BALANCE_ORDER DESC LIMIT 1), 0) "
        "FROM TAB_BALANCE_ACCOUNT a WHERE true");
}

// Copies the balances as they stand now; selectTime is only the label they are stored under. Rows
// that takeSnapshot wrote for the same time are replaced, and the other way round.
int64_t takeSnapshotOfCurrentBalances(sqlite3* db, const std::string& selectTime) {
    return writeSnapshot(
        db, selectTime,
        "SELECT ?1, CENTER_NAME, SITE_NAME, CONFIRM_MONEY, CUR_MONEY FROM TAB_BALANCE_ACCOUNT WHERE true");
}

// Sets BL_CONFIRM on one detail and itself touches neither balances nor BL_LEDGER. An unknown GUID
// or one already confirmed throws before anything is changed.
void markPaid(sqlite3* db, const std::string& guid) {
    Transaction tx(db);
    {
        // The inner block finalizes this query before the update and the commit run.
        Statement s(db, "SELECT BL_CONFIRM FROM TAB_BALANCE_DETAIL WHERE GUID = ?1");
        s.bind(1, guid);
        if (!s.step()) throw StoreError("没有GUID为\"" + guid + "\"的结算明细！");
        // NULL and values other than 1 count as not yet confirmed.
        if (!s.isNull(0) && s.integer(0) == 1)
            throw StoreError("GUID为\"" + guid + "\"的结算明细已经确认，不能重复确认！");
    }
    Statement u(db, "UPDATE TAB_BALANCE_DETAIL SET BL_CONFIRM = 1 WHERE GUID = ?1");
    u.bind(1, guid);
    u.step();
    tx.commit();
}

}  // namespace bstore
