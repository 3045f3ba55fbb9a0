/*
 * Inserts many rows into TAB_BALANCE_DETAIL in one transaction with SQLite triggers switched off,
 * and does the checks and balance bookkeeping in memory. A caller constructs the run, registers
 * column lists with shape(), passes rows to insert() under the returned number, and ends with
 * finish(). Confirmed rows advance a cached account balance and feed sums per type and balances
 * per day; other rows are just stored. Those totals reach their tables in writeTotals(), right
 * before the commit. A refused row returns a message and the run goes on, while an exception ends
 * the run for good; destroying it without finish() rolls everything back.
 */
#include "bstore/detailbooking.h"

#include "bstore/columnrules.h"
#include "bstore/database.h"
#include "ledgertexts.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_map>

namespace bstore {

namespace {

// How a column converts what is put into it; affinityOf derives it and withAffinity applies it.
enum class Affinity { Text, Numeric, Integer, Real, Blob };

// SQLite's rule for a declared type.
Affinity affinityOf(const char* declared) {
    // A column declared without a type yields a null pointer here, becomes empty text and ends up
    // as Blob, which converts nothing.
    std::string t = declared ? declared : "";
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The order of these tests is part of the rule: "FLOATING POINT" contains INT, so it is
    // Integer although it also contains FLOA.
    if (t.find("INT") != std::string::npos) return Affinity::Integer;
    if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
        t.find("TEXT") != std::string::npos)
        return Affinity::Text;
    if (t.empty() || t.find("BLOB") != std::string::npos) return Affinity::Blob;
    if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
        t.find("DOUB") != std::string::npos)
        return Affinity::Real;
    // Whatever matched nothing above lands here, for example DECIMAL(18,2) or DATETIME.
    return Affinity::Numeric;
}

// The "!" flag of SQLite's printf keeps a decimal point in the result, so 2.0 gives "2.0" and not
// "2", matching the text SQLite itself makes from a real.
std::string realText(double d) {
    char buffer[64];
    sqlite3_snprintf(sizeof buffer, buffer, "%!.15g", d);
    return buffer;
}

// Text that reads wholly as a decimal number (surrounding blanks allowed), as SQLite converts it
// for a numeric column.
std::optional<Value> numberFromText(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    // Empty or blank text is not a number, so it stays text instead of turning into 0.
    if (b == e) return std::nullopt;
    const std::string t = s.substr(b, e - b);
    // strtod would also accept hexadecimal, "inf" and "nan"; letting through just these characters
    // keeps such text from being read as a number.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return std::nullopt;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // must be wiped first.
    errno = 0;
    char* end = nullptr;
    const long long i = std::strtoll(t.c_str(), &end, 10);
    // Integers are tried first to keep all 64 bits. "12" ends here; "1.5" stops at the point and
    // "9223372036854775808" overflows, so both go on to the double below.
    if (errno == 0 && end == t.c_str() + t.size()) return Value(int64_t(i));
    errno = 0;
    const double d = std::strtod(t.c_str(), &end);
    // Leftover characters ("1-2") or a result out of range ("1e999" becomes infinity) mean the
    // text is kept as text.
    if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
    return Value(d);
}

// The value as the column stores it.
Value withAffinity(const Value& v, Affinity a) {
    switch (a) {
    case Affinity::Text:
        if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
        if (const auto* d = std::get_if<double>(&v)) return realText(*d);
        return v;
    case Affinity::Numeric:
    case Affinity::Integer:
    case Affinity::Real: {
        Value n = v;
        if (const auto* s = std::get_if<std::string>(&v)) {
            auto parsed = numberFromText(*s);
            // A numeric column still stores text that is no number, as text, so later isNumber
            // tests can refuse it.
            if (!parsed) return v;
            n = *parsed;
        }
        // A Real column holds whole numbers as doubles too: "3" parses to integer 3 and becomes
        // 3.0.
        if (a == Affinity::Real) {
            if (const auto* i = std::get_if<int64_t>(&n)) return double(*i);
            return n;
        }
        if (const auto* d = std::get_if<double>(&n)) {
            // A real without a fraction is kept as an integer, so "1e3" ends as 1000. The bound
            // lies just below the largest int64_t, beyond which the cast would be undefined.
            if (*d == std::floor(*d) && std::fabs(*d) < 9.2e18) return int64_t(*d);
        }
        return n;
    }
    case Affinity::Blob:
        return v;
    }
    return v;
}

// Whether the column would store the value differently in a way the rules can see (text read as a
// number, a number as text); other differences (2.0 kept as 2) SQLite makes itself on insert.
bool convertsVisibly(const Value& v, Affinity a) {
    if (a == Affinity::Text) return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
    if (a == Affinity::Blob) return false;
    return std::holds_alternative<std::string>(v);
}

bool isNumber(const Value& v) {
    return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
}

// Null and text count as 0 here, so callers test isNumber first wherever the difference matters.
double asDouble(const Value& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return double(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return 0;
}

// Null gives empty text; numbers take the same form as in a text column.
std::string asText(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return realText(*d);
    return {};
}

// The ledger's money arithmetic, exactly as the triggers compute it with SQLite's round():
// (round(a * 1000000) + round(b * 1000000)) / 1000000.0.
double sqliteRound(double r) {
    // Beyond 2^52 a double has no fraction left to round, and returning early also keeps huge
    // values away from the integer cast.
    if (r < -4503599627370496.0 || r > 4503599627370496.0) return r;
    // The cast cuts towards zero, so adding half with the value's sign rounds halves away from
    // zero: 2.5 gives 3 and -2.5 gives -3.
    return double(static_cast<sqlite3_int64>(r + (r < 0 ? -0.5 : 0.5)));
}
// The result is a whole number of millionths still held in a double; 0.1 becomes 100000.
double millionths(double v) {
    return sqliteRound(v * 1000000);
}
// Adding whole millionths stops binary fractions from piling up over a long run: 0.1 and 0.2 give
// 300000 / 1000000.0 = 0.3, where plain addition gives 0.30000000000000004.
double addMoney(double a, double b) {
    return (millionths(a) + millionths(b)) / 1000000.0;
}

// First n characters of UTF-8 text, as substr() counts them.
std::string_view leadingChars(std::string_view s, size_t n) {
    // The result is a view into the argument, so the text passed in must outlive it. Text shorter
    // than n characters comes back whole.
    size_t i = 0, chars = 0;
    while (i < s.size() && chars < n) {
        // Step over the lead byte, then over its continuation bytes (10xxxxxx), so a character is
        // not cut in the middle.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return s.substr(0, i);
}

// Parameter positions start at 1. A value that is neither number nor text is bound as NULL.
void bind(sqlite3* db, sqlite3_stmt* stmt, int index, const Value& v) {
    int rc = SQLITE_OK;
    if (const auto* i = std::get_if<int64_t>(&v))
        rc = sqlite3_bind_int64(stmt, index, *i);
    else if (const auto* d = std::get_if<double>(&v))
        rc = sqlite3_bind_double(stmt, index, *d);
    else if (const auto* s = std::get_if<std::string>(&v))
        rc =
            sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);  // outlives the step
    else
        rc = sqlite3_bind_null(stmt, index);
    check(db, rc, "bind");
}

// Owns one prepared statement that is bound and run many times. Copying is deleted because two
// owners would finalize the same handle twice.
class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql) : db_(db) {
        // The persistent flag tells SQLite that the statement will be kept and reused for long.
        check(db, sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr), sql);
    }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    // Text is bound without a copy, so values must outlive the step: no temporaries.
    void bind(int index, const Value& v) { bstore::bind(db_, stmt_, index, v); }
    // Deleting the overloads for temporaries turns a dangling text pointer into a compile error.
    void bind(int index, Value&&) = delete;
    void bind(int index, const std::string& text) {
        check(db_, sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_STATIC), "bind");
    }
    void bind(int index, std::string&&) = delete;
    void bind(int index, int64_t v) { check(db_, sqlite3_bind_int64(stmt_, index, v), "bind"); }
    void bind(int index, double v) { check(db_, sqlite3_bind_double(stmt_, index, v), "bind"); }
    // Runs to completion; returns SQLite's code (SQLITE_DONE when it worked).
    int run() {
        int rc;
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {}
        // SQLite refuses new bindings on a statement that has been stepped and not reset. Clearing
        // them afterwards also drops the pointers to text the caller may free once run() returns.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return rc;
    }
    void runOrThrow() {
        const int rc = run();
        // A write that worked ends in SQLITE_DONE, which is mapped to SQLITE_OK so that it does
        // not count as an error.
        check(db_, rc == SQLITE_DONE ? SQLITE_OK : rc, "write");
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The columns a booking writes itself.
enum Booked { kOrder, kPreConfirm, kPreCur, kBackConfirm, kBackCur, kLedger, kBookedCount };
// Must stay in the order of the enum above. The same order fixes the placeholders built in shape()
// and the bind calls at the end of insertRow().
const char* const kBookedColumns[kBookedCount] = {"BALANCE_ORDER",          "BALANCE_PRE_CONFIRM_MONEY",
                                                  "BALANCE_PRE_CUR_MONEY",  "BALANCE_BACK_CONFIRM_MONEY",
                                                  "BALANCE_BACK_CUR_MONEY", "BL_LEDGER"};

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// at() returns a reference, so it needs a lasting empty value to refer to; a local one would
// dangle before the step.
const Value kNull;

// Map keys of text parts, built in a reused buffer.
void appendKey(std::string& out, std::string_view part) {
    // The separator after each part keeps different splits apart: "AB","C" and "A","BC" would
    // otherwise both give "ABC".
    out.append(part);
    out.push_back('\x1f');
}

}  // namespace

struct DetailBooking::State {
    Database& db;
    sqlite3* h;
    std::unique_ptr<Transaction> tx;
    // The connection's trigger setting before the run, put back at the end rather than assuming
    // triggers were on.
    int triggersBefore = 1;
    bool finished = false;
    // Once set it stays set, and requireUsable() then refuses further rows and finish().
    bool failed = false;
    // Counts stored rows, confirmed or not; `booked` counts the confirmed ones among them.
    int64_t inserted = 0;
    int64_t booked = 0;

    // The table's columns and what each accepts (the rules its triggers would apply).
    std::unique_ptr<TableRules> rules;
    std::vector<int> ruledColumns;
    // The position in this vector is the table column number used by `affinity`, `row`,
    // `converted` and the column numbers below.
    std::vector<std::string> names;
    std::vector<Affinity> affinity;
    // Compares without regard to case, as SQLite does for column names.
    int col(const char* name) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (strcasecmp(names[i].c_str(), name) == 0) return int(i);
        throw StoreError(std::string("TAB_BALANCE_DETAIL has no column ") + name);
    }
    // Looked up once in the constructor, so that inserting a row needs no search by name.
    int center = -1, site = -1, type = -1, date = -1, confirm = -1, confirmMoney = -1, curMoney = -1, ledger = -1;
    int bookedCol[kBookedCount] = {};

    // One column list with its two prepared inserts. Value indexes count the caller's values,
    // column numbers count the table's columns; mixing them up would bind values to the wrong
    // columns.
    struct Shape {
        std::vector<int> columns;          // table column of each value
        std::vector<int> valueOf;          // table column -> value index, -1 when absent
        std::unique_ptr<Stmt> pending;     // the shape's columns as given
        std::unique_ptr<Stmt> confirmed;   // the shape's other columns, then the booked ones
        std::vector<int> confirmedValues;  // value indexes bound first by `confirmed`
        std::vector<int> ruled;            // table columns of the shape with a column rule
    };
    // The position is the number that shape() hands out, so entries must not be reordered or
    // removed during the run.
    std::vector<Shape> shapes;
    // The current row per table column as the table will hold it: the caller's value, or its
    // conversion in `converted`; null for columns the shape leaves out.
    std::vector<const Value*> row;
    // `row` points into these slots, so the vector keeps the size it gets in the constructor.
    std::vector<Value> converted;
    const Value& at(int column) const { return row[size_t(column)] ? *row[size_t(column)] : kNull; }
    // Shared by account() and insertRow(); its content is lost at the next use, so a key needed
    // for longer must be copied.
    std::string keyBuffer;

    // The account's running state during the run. It is ahead of TAB_BALANCE_ACCOUNT until
    // writeTotals(), so reading the table again would bring back old balances.
    struct Account {
        std::string center, site;
        bool open = false;
        double confirm = 0, cur = 0;
        int64_t order = 0;
        bool touched = false;
    };
    // insertRow() keeps a pointer to an entry while working, which is sound because this map does
    // not move its elements when it grows.
    std::unordered_map<std::string, Account> accounts;  // by center and site
    std::unique_ptr<Stmt> lookup;

    // Totals of the confirmed rows of one account, day and type, gathered here and merged into
    // TAB_BALANCE_SUM at the end.
    struct Sum {
        std::string center, site, day, type;
        int64_t count = 0;
        Value firstConfirm, firstCur;  // a single detail's amounts go in as they are
        // Kept in whole millionths and divided just once, when written.
        double confirmMicros = 0, curMicros = 0;
    };
    std::unordered_map<std::string, Sum> sums;

    // The balance after the latest confirmed row of one account and day. It is overwritten and not
    // summed, because the account balance already includes earlier rows.
    struct DayBalance {
        std::string center, site, day;
        Value date;
        double confirm = 0, cur = 0;
        int64_t order = 0;
    };
    std::unordered_map<std::string, DayBalance> days;

    State(Database& d) : db(d), h(d.handle()) {}

    // Reads an account from the table on first use and answers from the cache afterwards. An
    // account without a row is cached too, as closed, so repeated bad rows cost one query.
    Account& account(std::string_view c, std::string_view s) {
        keyBuffer.clear();
        appendKey(keyBuffer, c);
        appendKey(keyBuffer, s);
        auto it = accounts.find(keyBuffer);
        if (it != accounts.end()) return it->second;
        const std::string k = keyBuffer;
        Account a;
        a.center = c;
        a.site = s;
        if (!lookup)
            lookup = std::make_unique<Stmt>(h,
                                            "SELECT BL_OPEN, CONFIRM_MONEY, CUR_MONEY, LAST_BALANCE_ORDER "
                                            "FROM TAB_BALANCE_ACCOUNT WHERE CENTER_NAME = ?1 AND SITE_NAME = ?2");
        Stmt& q = *lookup;
        // The views may point into the caller's row, while the binding stays on the statement
        // until the next lookup, so SQLite takes its own copy.
        check(h, sqlite3_bind_text(q.get(), 1, c.data(), int(c.size()), SQLITE_TRANSIENT), "bind");
        check(h, sqlite3_bind_text(q.get(), 2, s.data(), int(s.size()), SQLITE_TRANSIENT), "bind");
        // Resets on every way out, exceptions included; otherwise the read would stay open and the
        // next lookup could not bind.
        struct Reset {
            sqlite3_stmt* st;
            ~Reset() { sqlite3_reset(st); }
        } reset{q.get()};
        const int rc = sqlite3_step(q.get());
        if (rc == SQLITE_ROW) {
            sqlite3_stmt* st = q.get();
            // The type must be read before the value, since fetching a value may convert it and
            // leave the type undefined.
            const int t = sqlite3_column_type(st, 0);
            // Open means a stored number equal to 1; the text "1" or NULL counts as closed.
            a.open = (t == SQLITE_INTEGER || t == SQLITE_FLOAT) && sqlite3_column_double(st, 0) == 1.0;
            a.confirm = sqlite3_column_double(st, 1);
            a.cur = sqlite3_column_double(st, 2);
            a.order = sqlite3_column_int64(st, 3);
        } else {
            // No row and real errors both come here. If the check lets the code pass, the account
            // keeps its defaults: closed, with zero balances.
            check(h, rc, "account");
        }
        return accounts.emplace(k, a).first->second;
    }
};

DetailBooking::DetailBooking(Database& db) : d_(std::make_unique<State>(db)) {
    State& s = *d_;
    {
        // LIMIT 0 is enough because column names and declared types are known after preparing,
        // without a step. The inner block finalizes the statement before the transaction starts.
        Stmt columns(s.h, "SELECT * FROM TAB_BALANCE_DETAIL LIMIT 0");
        const int n = sqlite3_column_count(columns.get());
        for (int i = 0; i < n; ++i) {
            s.names.emplace_back(sqlite3_column_name(columns.get(), i));
            s.affinity.push_back(affinityOf(sqlite3_column_decltype(columns.get(), i)));
        }
    }
    // A missing column throws here, before the transaction is opened or any setting of the
    // connection is changed.
    s.center = s.col("CENTER_NAME");
    s.site = s.col("SITE_NAME");
    s.type = s.col("BALANCE_TYPE");
    s.date = s.col("BALANCE_DATE");
    s.confirm = s.col("BL_CONFIRM");
    s.confirmMoney = s.col("BALANCE_CONFIRM_MONEY");
    s.curMoney = s.col("BALANCE_CUR_MONEY");
    for (int b = 0; b < kBookedCount; ++b) s.bookedCol[b] = s.col(kBookedColumns[b]);
    s.ledger = s.bookedCol[kLedger];
    s.row.resize(s.names.size());
    s.converted.resize(s.names.size());
    s.rules = std::make_unique<TableRules>(s.h, "TAB_BALANCE_DETAIL");
    for (const TableRules::Rule& r : s.rules->rules()) s.ruledColumns.push_back(r.index);

    s.tx = std::make_unique<Transaction>(db);
    // An argument of -1 reads the setting without changing it.
    check(s.h, sqlite3_db_config(s.h, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &s.triggersBefore), "trigger state");
    check(s.h, sqlite3_db_config(s.h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr), "triggers off");
    // The connection's own rules go off together with the triggers, as insertRow() checks the
    // account itself. finish() and the destructor switch them on again.
    db.setConnectionRulesActive(false);
}

// Statements go first, then the settings are restored, and the transaction ends last. After a
// successful finish() this repeats the same settings and finds nothing left to release.
DetailBooking::~DetailBooking() {
    State& s = *d_;
    s.shapes.clear();
    s.lookup.reset();
    s.db.setConnectionRulesActive(true);
    sqlite3_db_config(s.h, SQLITE_DBCONFIG_ENABLE_TRIGGER, s.triggersBefore, nullptr);
    s.tx.reset();  // rolls back unless committed
}

// Prepares both inserts for one column list and returns its number. Unknown names throw in col().
int DetailBooking::shape(const std::vector<std::string>& columns) {
    State& s = *d_;
    State::Shape shape;
    shape.valueOf.assign(s.names.size(), -1);
    for (const std::string& name : columns) {
        const int c = s.col(name.c_str());
        // Duplicates are found by column number, so the same name in different case is caught as
        // well.
        if (shape.valueOf[size_t(c)] >= 0) throw StoreError("column " + name + " given twice");
        shape.valueOf[size_t(c)] = int(shape.columns.size());
        shape.columns.push_back(c);
    }
    // Columns left out take their defaults, which pass the rules; only given ones are checked, in
    // the table's order as the trigger checks them.
    for (int c : s.ruledColumns)
        if (shape.valueOf[size_t(c)] >= 0) shape.ruled.push_back(c);
    std::string names, marks;
    for (size_t i = 0; i < shape.columns.size(); ++i) {
        names += (i ? ", " : "") + quoted(s.names[size_t(shape.columns[i])]);
        marks += (i ? ", ?" : "?");
    }
    // An empty column list needs its own form, because SQLite does not accept "() VALUES ()".
    shape.pending = std::make_unique<Stmt>(
        s.h, shape.columns.empty() ? "INSERT INTO TAB_BALANCE_DETAIL DEFAULT VALUES"
                                   : "INSERT INTO TAB_BALANCE_DETAIL (" + names + ") VALUES (" + marks + ")");
    names.clear();
    marks.clear();
    for (size_t i = 0; i < shape.columns.size(); ++i) {
        const int c = shape.columns[i];
        bool isBooked = false;
        for (int b : s.bookedCol) isBooked = isBooked || b == c;
        // In a confirmed row the run supplies these columns, so a value the caller gave for one,
        // such as BALANCE_ORDER, is left out of this insert.
        if (isBooked) continue;
        names += quoted(s.names[size_t(c)]) + ", ";
        marks += "?, ";
        // Stores the value's index, not the column number; insertRow() translates it back through
        // `columns`.
        shape.confirmedValues.push_back(int(i));
    }
    // The booked columns always follow, so the trailing comma left by the loop above is correct
    // even when no other column was given.
    for (int b = 0; b < kBookedCount; ++b) {
        names += quoted(kBookedColumns[b]) + (b + 1 < kBookedCount ? ", " : "");
        marks += (b + 1 < kBookedCount ? "?, " : "?");
    }
    shape.confirmed =
        std::make_unique<Stmt>(s.h, "INSERT INTO TAB_BALANCE_DETAIL (" + names + ") VALUES (" + marks + ")");
    s.shapes.push_back(std::move(shape));
    // The number stays valid until finish() clears the shapes.
    return int(s.shapes.size()) - 1;
}

void DetailBooking::requireUsable() {
    State& s = *d_;
    if (s.finished) throw StoreError("the booking run is finished");
    if (s.failed)
        throw StoreError("结算明细批量记帐已失败，本批明细均未保存 (the booking run failed; nothing of it was kept)");
    // SQLite gives up the whole transaction on some failures (disk full, I/O); rows written after
    // that would stand on their own, without their run.
    if (sqlite3_get_autocommit(s.h)) {
        // Autocommit being on means that no transaction is open any more. Marking the run as
        // failed keeps later calls from writing outside it.
        s.failed = true;
        throw StoreError(
            "结算明细批量记帐的事务已被数据库中止，本批明细均未保存 (the run's transaction was rolled back)");
    }
}

// An empty result means the row was stored, a text is the reason it was refused. A refusal leaves
// the run usable, an exception does not.
std::optional<std::string> DetailBooking::insert(int shapeNo, std::span<const Value> values) {
    requireUsable();
    try {
        return insertRow(shapeNo, values);
    } catch (...) {
        d_->failed = true;
        throw;
    }
}

// Converts the row, checks it, inserts it, and just then moves the cached totals. The checks run
// in a fixed order, which decides the message for a row with several faults.
std::optional<std::string> DetailBooking::insertRow(int shapeNo, std::span<const Value> values) {
    State& s = *d_;
    if (shapeNo < 0 || size_t(shapeNo) >= s.shapes.size()) throw StoreError("unknown row shape");
    State::Shape& shape = s.shapes[size_t(shapeNo)];
    if (values.size() != shape.columns.size())
        throw StoreError("row has " + std::to_string(values.size()) + " values for " +
                         std::to_string(shape.columns.size()) + " columns");

    // The row as the table will hold it. Columns left out are NULL here; the rules read none whose
    // default differs in effect (BL_CONFIRM's default 0 is "pending" like NULL).
    std::fill(s.row.begin(), s.row.end(), nullptr);
    for (size_t i = 0; i < shape.columns.size(); ++i) {
        const int c = shape.columns[i];
        const Affinity a = s.affinity[size_t(c)];
        if (convertsVisibly(values[i], a)) {
            // The slot belongs to the run, so the converted text lives long enough for the bind
            // and the step.
            s.converted[size_t(c)] = withAffinity(values[i], a);
            s.row[size_t(c)] = &s.converted[size_t(c)];
        } else {
            // Unconverted values are used in place, so the caller's values must stay alive until
            // this call ends.
            s.row[size_t(c)] = &values[i];
        }
    }
    const Value& centerValue = s.at(s.center);
    const Value& siteValue = s.at(s.site);
    // Text columns hold text or NULL by now.
    const auto* centerText = std::get_if<std::string>(&centerValue);
    const auto* siteText = std::get_if<std::string>(&siteValue);
    const std::string_view center = centerText ? std::string_view(*centerText) : std::string_view();
    const std::string_view site = siteText ? std::string_view(*siteText) : std::string_view();

    State::Account* account = nullptr;
    // With either name NULL no account is looked up, and the row is refused just like one with a
    // closed account.
    if (centerText && siteText) account = &s.account(center, site);
    if (!account || !account->open) return ledger::noOpenAccount(site, center);
    // Then the column rules, as the connection's account check fires before the table's triggers.
    for (int c : shape.ruled)
        if (auto refusal = s.rules->check(c, s.at(c))) return refusal;
    // Any value but NULL is refused, even 0, since the mark is set by the booking itself.
    if (!std::holds_alternative<std::monostate>(s.at(s.ledger))) return std::string(ledger::kLedgerMarkByHand);
    const Value& confirmValue = s.at(s.confirm);
    // After conversion 1 and 1.0 both count as confirmed; NULL and other numbers leave the row
    // pending.
    const bool confirmed = isNumber(confirmValue) && asDouble(confirmValue) == 1.0;
    const Value& confirmMoney = s.at(s.confirmMoney);
    const Value& curMoney = s.at(s.curMoney);
    const Value& dateValue = s.at(s.date);
    const Value& typeValue = s.at(s.type);
    // Tested on converted values, so an amount given as the text "12.5" passes if its column is
    // numeric, while "abc" stays text and is refused.
    if (confirmed &&
        (!isNumber(confirmMoney) || !isNumber(curMoney) || std::holds_alternative<std::monostate>(dateValue) ||
         std::holds_alternative<std::monostate>(typeValue)))
        return std::string(ledger::kConfirmedNeedsFields);

    if (!confirmed) {
        for (size_t i = 0; i < shape.columns.size(); ++i) shape.pending->bind(int(i) + 1, s.at(shape.columns[i]));
        const int rc = shape.pending->run();
        if (rc != SQLITE_DONE) {
            // The low byte holds the primary code: a unique violation is 2067, and 2067 & 0xff =
            // 19, SQLITE_CONSTRAINT. Such a failure concerns just this row and becomes a refusal;
            // other codes go to check().
            if ((rc & 0xff) == SQLITE_CONSTRAINT) return std::string(sqlite3_errmsg(s.h));
            check(s.h, rc, "insert");
        }
        ++s.inserted;
        return std::nullopt;
    }

    // The new state stays in locals until the insert has worked, so a refused row uses up no
    // number: after order 7, a refused row and then a good one, the good one gets 8.
    const int64_t order = account->order + 1;
    const double backConfirm = addMoney(account->confirm, asDouble(confirmMoney));
    const double backCur = addMoney(account->cur, asDouble(curMoney));
    // Both signs are limited, and a balance exactly at the limit is refused as well.
    if (std::fabs(backConfirm) >= kBalanceLimit || std::fabs(backCur) >= kBalanceLimit)
        return std::string(rules::kBalanceTooLarge);
    int index = 1;
    for (int v : shape.confirmedValues) shape.confirmed->bind(index++, s.at(shape.columns[size_t(v)]));
    // From here the values follow the Booked order: number, balances before the row, balances
    // after it, ledger mark.
    shape.confirmed->bind(index++, order);
    shape.confirmed->bind(index++, account->confirm);
    shape.confirmed->bind(index++, account->cur);
    shape.confirmed->bind(index++, backConfirm);
    shape.confirmed->bind(index++, backCur);
    shape.confirmed->bind(index++, int64_t(1));
    const int rc = shape.confirmed->run();
    if (rc != SQLITE_DONE) {
        if ((rc & 0xff) == SQLITE_CONSTRAINT) return std::string(sqlite3_errmsg(s.h));
        check(s.h, rc, "insert");
    }
    ++s.inserted;
    ++s.booked;
    // The next row of this account starts from these values, so rows must arrive in the order in
    // which they are to be booked.
    account->order = order;
    account->confirm = backConfirm;
    account->cur = backCur;
    account->touched = true;

    const std::string_view type = std::get<std::string>(typeValue);
    const auto* dateText = std::get_if<std::string>(&dateValue);
    // A date that is not text is rendered here. The string must live as long as `day10`, which is
    // a view into it.
    const std::string dateString = dateText ? std::string() : asText(dateValue);
    const std::string_view day10 = leadingChars(dateText ? *dateText : dateString, 10);

    std::string& k = s.keyBuffer;
    k.clear();
    appendKey(k, center);
    appendKey(k, site);
    appendKey(k, day10);
    State::DayBalance& balance = s.days[k];
    // A new entry has both names empty. If an account's names really are empty, this fills in the
    // same values again, without effect.
    if (balance.center.empty() && balance.site.empty()) {
        balance.center = center;
        balance.site = site;
        balance.day = std::string(day10) + " 00:00:00";
    }
    // The latest row wins, so the day keeps its date, balances and order number.
    balance.date = dateValue;
    balance.confirm = backConfirm;
    balance.cur = backCur;
    balance.order = order;

    // The buffer still holds center, site and day; adding the type turns the day key into the sum
    // key.
    appendKey(k, type);
    State::Sum& sum = s.sums[k];
    if (sum.count == 0) {
        sum.center = center;
        sum.site = site;
        sum.day = balance.day;
        sum.type = type;
        sum.firstConfirm = confirmMoney;
        sum.firstCur = curMoney;
    }
    ++sum.count;
    // Each amount is rounded before it is added: 0.1 and 0.2 give 100000 + 200000 = 300000.
    sum.confirmMicros += millionths(asDouble(confirmMoney));
    sum.curMicros += millionths(asDouble(curMoney));
    return std::nullopt;
}

// Writes the totals and commits. An exception on the way marks the run as failed, and the
// destructor then rolls it back.
void DetailBooking::finish() {
    requireUsable();
    try {
        writeTotals();
    } catch (...) {
        d_->failed = true;
        throw;
    }
}

void DetailBooking::writeTotals() {
    State& s = *d_;
    {
        Stmt account(s.h,
                     "UPDATE TAB_BALANCE_ACCOUNT SET LAST_BALANCE_ORDER = ?3, CONFIRM_MONEY = ?4, CUR_MONEY = ?5 "
                     "WHERE CENTER_NAME = ?1 AND SITE_NAME = ?2");
        for (const auto& [key, a] : s.accounts) {
            // Accounts that were looked up without a booking, for example for pending or refused
            // rows, are left untouched in the table.
            if (!a.touched) continue;
            account.bind(1, a.center);
            account.bind(2, a.site);
            account.bind(3, a.order);
            account.bind(4, a.confirm);
            account.bind(5, a.cur);
            account.runOrThrow();
        }
        // A sum already in the table is increased in millionths, as in addMoney: a stored 1.5 and
        // a new 0.25 give (1500000 + 250000) / 1000000.0 = 1.75.
        Stmt sum(s.h,
                 "INSERT INTO TAB_BALANCE_SUM (CENTER_NAME, SITE_NAME, BALANCE_DATE, BALANCE_TYPE, "
                 "BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, DETAIL_COUNT) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                 "ON CONFLICT (CENTER_NAME, SITE_NAME, BALANCE_DATE, BALANCE_TYPE) DO UPDATE SET "
                 "BALANCE_CONFIRM_MONEY = (round(BALANCE_CONFIRM_MONEY * 1000000) + "
                 "round(excluded.BALANCE_CONFIRM_MONEY * 1000000)) / 1000000.0, "
                 "BALANCE_CUR_MONEY = (round(BALANCE_CUR_MONEY * 1000000) + "
                 "round(excluded.BALANCE_CUR_MONEY * 1000000)) / 1000000.0, "
                 "DETAIL_COUNT = DETAIL_COUNT + excluded.DETAIL_COUNT");
        for (const auto& [k, v] : s.sums) {
            sum.bind(1, v.center);
            sum.bind(2, v.site);
            sum.bind(3, v.day);
            sum.bind(4, v.type);
            // A lone row's amounts are passed on unrounded and with their own type, so an integer
            // stays an integer at binding.
            if (v.count == 1) {
                sum.bind(5, v.firstConfirm);
                sum.bind(6, v.firstCur);
            } else {
                sum.bind(5, v.confirmMicros / 1000000.0);
                sum.bind(6, v.curMicros / 1000000.0);
            }
            sum.bind(7, v.count);
            sum.runOrThrow();
        }
        // An existing day is overwritten, not added to, because these are running balances: one of
        // 100 followed by a booking of 20 must read 120, not 220.
        Stmt day(s.h,
                 "INSERT INTO TAB_BALANCE_SITEDAY_MONEY (CENTER_NAME, SITE_NAME, BALANCE_DAY, BALANCE_DATE, "
                 "BALANCE_CONFIRM_MONEY, BALANCE_CUR_MONEY, BALANCE_ORDER) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                 "ON CONFLICT (CENTER_NAME, SITE_NAME, BALANCE_DAY) DO UPDATE SET "
                 "BALANCE_DATE = excluded.BALANCE_DATE, BALANCE_CONFIRM_MONEY = excluded.BALANCE_CONFIRM_MONEY, "
                 "BALANCE_CUR_MONEY = excluded.BALANCE_CUR_MONEY, BALANCE_ORDER = excluded.BALANCE_ORDER");
        for (const auto& [k, v] : s.days) {
            day.bind(1, v.center);
            day.bind(2, v.site);
            day.bind(3, v.day);
            day.bind(4, v.date);
            day.bind(5, v.confirm);
            day.bind(6, v.cur);
            day.bind(7, v.order);
            day.runOrThrow();
        }
    }
    // The run's remaining statements are finalized before the commit; the three above ended with
    // their block.
    s.shapes.clear();
    s.lookup.reset();
    s.db.setConnectionRulesActive(true);
    check(s.h, sqlite3_db_config(s.h, SQLITE_DBCONFIG_ENABLE_TRIGGER, s.triggersBefore, nullptr), "triggers on");
    s.tx->commit();
    // Set after the commit, so a run whose commit throws is not taken for a finished one.
    s.finished = true;
}

// Still readable after finish(). The count is not reset by a failure, so on its own it does not
// show that the rows were kept.
int64_t DetailBooking::inserted() const {
    return d_->inserted;
}
int64_t DetailBooking::booked() const {
    return d_->booked;
}

}  // namespace bstore
