/*
 * Fills a new database with an invented delivery network and a stretch of daily settlement
 * business, all in one transaction. generate() lets Generator check the options, switches SQLite
 * to quick settings and starts the run. Master data is written first, then the days follow in
 * order: the business steps add Detail rows to one shared list, which is sorted by time and handed
 * to DetailWriter at the end of each day. Balances, recent waybills and open audit windows carry
 * over, so neither the days nor the steps within a day can be freely reordered.
 */
#include "demo/generator.h"

#include "balancetypes.h"
#include "calendar.h"
#include "detailwriter.h"
#include "demo/passwordhash.h"
#include "namegenerator.h"
#include "network.h"
#include "random.h"
#include "statement.h"
#include "tablewriter.h"

#include <bstore/database.h>
#include <bstore/ledger.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>

namespace demo {
namespace {

constexpr int kHour = 3600;
constexpr int64_t kDay = 86400;

// Cents from yuan, for amounts drawn as money.
int64_t cents(double yuan) {
    // Rounds to the nearest cent instead of cutting off: 0.29 * 100 is slightly below 29 in binary
    // floating point, and a plain cast would give 28.
    return int64_t(std::llround(yuan * 100));
}

// Draws from the system's entropy and not from the seeded Random, so a run without a given
// password gets a new one whatever the seed. The alphabet leaves out i, l, o, I, O, 0 and 1, which
// are easily misread.
std::string randomPassword() {
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device entropy;
    std::string text;
    // sizeof counts the closing zero byte too: 56 - 1 leaves the 55 usable characters, so the
    // terminator cannot end up in the password.
    for (int i = 0; i < 12; ++i) text += alphabet[entropy() % (sizeof(alphabet) - 1)];
    return text;
}

// Year, month, day, hour, minute and second without leading zeros: the online order number.
std::string orderNumber(int64_t stamp) {
    // The fixed positions rely on a text like "YYYY-MM-DD hh:mm:ss". Going through stoi drops the
    // zeros, so 03 becomes 3 and 00 becomes 0; the length varies and the number cannot be cut back
    // into its parts.
    const std::string t = Calendar::dateTime(stamp);
    auto part = [&](size_t from, size_t count) { return std::to_string(std::stoi(t.substr(from, count))); };
    return part(0, 4) + part(5, 2) + part(8, 2) + part(11, 2) + part(14, 2) + part(17, 2);
}

// Running totals of one sender's scans at one distribution center within one audit window.
// waybills() adds to them and audits() turns each nonzero total into one booking.
struct AuditSums {
    int64_t transfer = 0;  // cents of the scans with a transfer fee
    // Cents of the other fees on those same scans; a scan without a transfer fee adds nothing here
    // either.
    int64_t other = 0;
};

// One row of TAB_TRANS_TYPE. The money fields are yuan, not cents.
struct TransferType {
    const char* code;
    const char* name;
    bool open;
    double defaultMoney;
    double startMoney;
    double chargeFee;
};

// transfers() picks by position among the first four entries, so the closed type has to stay last,
// and an added entry is not used until that range is widened.
const TransferType kTransferTypes[] = {
    {"01", "货款转账", true, 0, 100, 2},    {"02", "运费转账", true, 0, 200, 1}, {"03", "押金转账", true, 500, 0, 0},
    {"04", "物料款转账", true, 0, 50, 1.5}, {"05", "其他转账", false, 0, 0, 5},
};

// Holds the state of one run and is good for a single one: run() starts from empty lists and moves
// the result out at its end. Site, employee and account ids double as positions in the Network's
// vectors, which siteOf() and the plain indexing in the methods depend on.
class Generator {
public:
    Generator(bstore::Database& store, const Options& options);
    Result run();

private:
    void checkEmpty();
    void writeReference();
    void writeSites();
    void chooseLogins();
    void writeEmployees();
    void writeAccounts();
    void writeCustomers();
    void prepareDayWriters();
    void generateDay(int64_t day);
    void finish();

    // Day pieces.
    void waybills(int64_t day);
    void audits(int64_t day);
    void siteCharges(int64_t day);
    void centerCharges(int64_t day);
    void transfers(int64_t day);
    void centerTransfers(int64_t day);
    void topUps(int64_t day);
    void pendingToday(int64_t day);

    Detail& add(int account, std::string_view type, int64_t stamp, int64_t amount);
    void ageMarks(Detail& d, int64_t day);
    void recharge(int account, std::string_view type, int64_t stamp, int64_t amount, bool paid);
    bool bookTransfer(int64_t stamp, int from, int to, int64_t amount, int64_t fee, const std::string& feeType,
                      Detail::State state, int confirmer, bool queued);
    int mainAccount(int siteId) const;
    int64_t dayStart(int64_t day) const { return day * kDay; }
    // The end hour itself is not reached: 8 to 9 gives 08:00:00 to 08:59:59.
    int64_t randomTime(int64_t day, int fromHour, int toHour) {
        return dayStart(day) + random_.between(int64_t(fromHour) * kHour, int64_t(toHour) * kHour - 1);
    }
    // Caps a time at the day's last second. Waybills are sent by 17:59:59 and scanned at most 6
    // hours later, which just reaches 23:59:59; longer delays would need the cap to keep their
    // rows within the day being written.
    int64_t clampToDay(int64_t stamp, int64_t day) const { return std::min(stamp, dayStart(day) + kDay - 1); }
    const Site& siteOf(int id) const { return net_.sites[size_t(id)]; }
    // Collects the columns a writer reports as skipped. The set keeps each name once, and run()
    // copies them into the result.
    void note(const std::vector<std::string>& skipped) { skipped_.insert(skipped.begin(), skipped.end()); }

    bstore::Database& store_;
    // The same database as store_, as the raw handle that the SQL helpers take.
    sqlite3* db_;
    Options options_;
    // Day numbers counted from 1970, since dayStart() multiplies them straight into seconds. Both
    // first_ and today_ belong to the generated range.
    int64_t today_ = 0;
    int64_t first_ = 0;
    // Must stay declared before names_, whose initializer forks it, because members are
    // initialized in the order of declaration.
    Random random_;
    NameGenerator names_;
    Network net_;
    std::string password_;
    // Hash of the same password the logins use; writeSites() puts this one value on every site.
    std::string transferHash_;
    Result result_;

    std::vector<int> plainSites_;
    std::vector<int> secondSites_;
    std::vector<int> centers_;
    std::vector<int> activeSites_;  // sites and second-level sites that still trade
    std::set<int> southern_;        // the sites under divido
    // Sites with a chosen login. Their accounts are kept from lapsing, and pendingToday() gives
    // them open deposits without leaving it to chance.
    std::set<int> loginSites_;
    // By site id, the newest waybill codes of that sender, oldest first and four at the most. The
    // scanning fee counts them and transfers quote the last one.
    std::vector<std::vector<std::string>> recentBills_;
    // Window day, then distribution center id and sender site id, to the fees scanned. A day's
    // waybills fill the window of that day and of the next one; audits() removes a window once it
    // is booked.
    std::map<int64_t, std::map<std::pair<int, int>, AuditSums>> auditWindows_;
    // Position of each distribution center in centers_. It spaces the centers' audit times seven
    // seconds apart, which gives each center its own listing number.
    std::map<int, int> centerIndex_;

    // Holds net_ by reference and keeps its account balances up to date, so it is made only after
    // Network::build() has filled net_.
    std::unique_ptr<DetailWriter> details_;
    std::unique_ptr<TableWriter> bill_, billDel_, billLine_, accountList_, scan_, tenpay_, unionpay_, queue_, staging_;
    // Rows of the day being made. generateDay() empties the list, lets the steps fill it, sorts it
    // and has it written.
    std::vector<Detail> dayRows_;
    // By account id, the net cents of the day's rows that are not pending; topUps() works it out
    // anew each day.
    std::vector<int64_t> dayNet_;
    // Runs on across the days and settles the order of rows with the same time.
    uint64_t seq_ = 0;
    int64_t billCounter_ = 0;
    int64_t scanCounter_ = 0;
    // Last number given to a queued transfer row; finish() saves it in the database.
    int64_t transferOrder_ = 0;
    std::set<std::string> skipped_;
};

// The option checks run before generate() changes a setting or opens the transaction, so bad input
// leaves the database as it was.
Generator::Generator(bstore::Database& store, const Options& options)
    : store_(store), db_(store.handle()), options_(options), random_(options.seed), names_(random_.fork(1)) {
    if (!db_) throw std::invalid_argument("no database to fill");
    if (options_.sites < 10 || options_.sites > 50000)
        throw std::invalid_argument("--sites must be between 10 and 50000");
    if (options_.days < 1 || options_.days > 3660) throw std::invalid_argument("--days must be between 1 and 3660");
    today_ = options_.today.empty() ? Calendar::localToday() : Calendar::parseDay(options_.today);
    // Both ends count: 1 day gives first_ == today_, and 30 days start 29 days before today_.
    first_ = today_ - options_.days + 1;
    password_ = options_.password.empty() ? randomPassword() : options_.password;
    transferHash_ = TransferPassword::hash(password_);
}

// Runs inside the transaction that generate() has already opened for writing, so no other
// connection can add sites between this count and the inserts. Only TAB_SITE is looked at; rows in
// other tables go unnoticed.
void Generator::checkEmpty() {
    Statement count(db_, "select count(*) from TAB_SITE");
    count.step();
    if (count.columnInt(0) != 0)
        throw std::invalid_argument("the database already holds sites; the demo fills only a new database");
}

// Looks up the account a site has at the finance center named in its own record. Callers read a
// negative result as no account and skip the site; passed on to add(), it would throw.
int Generator::mainAccount(int siteId) const {
    const Site& s = siteOf(siteId);
    return net_.account(s.finance, s.name);
}

// ---------------------------------------------------------------------------------------------
// Reference data, sites, staff, accounts

void Generator::writeReference() {
    TableWriter types(db_, "TAB_BALANCE_TYPE",
                      {"BALANCE_TYPE", "SUM_NAME", "SUM_NAME2", "BL_INPUT", "BL_INC", "SORT_ORDER"},
                      {"BALANCE_TYPE", "SUM_NAME", "SUM_NAME2", "BL_INPUT", "BL_INC"});
    // SORT_ORDER follows the order of BalanceTypes::all(), starting at 1, so rearranging that list
    // renumbers the rows.
    int order = 0;
    for (const BalanceType& t : BalanceTypes::all()) {
        types.text("BALANCE_TYPE", t.name)
            .text("SUM_NAME", t.sumName)
            .text("SUM_NAME2", t.sumName2)
            .integer("BL_INPUT", t.input ? 1 : 0)
            .integer("BL_INC", t.credit ? 1 : 0)
            .integer("SORT_ORDER", ++order);
        types.insert();
    }
    note(types.skipped());

    TableWriter modes(db_, "TAB_SERVICMODE", {"SERVIC_CODE", "SERVIC_NAME"});
    // Only the first pair is spelled out: it fixes the element type that the bare braces after it
    // are converted to.
    for (auto [code, name] : {std::pair{"01", "标准快运"}, {"02", "定时达"}, {"03", "经济快递"}, {"04", "同城即日"}}) {
        modes.text("SERVIC_CODE", code).text("SERVIC_NAME", name);
        modes.insert();
    }
    TableWriter pay(db_, "TAB_PAY_MODE", {"MODE_CODE", "MODE_NAME"});
    for (auto [code, name] : {std::pair{"01", "寄付现结"}, {"02", "到付"}, {"03", "月结"}, {"04", "代收货款"}}) {
        pay.text("MODE_CODE", code).text("MODE_NAME", name);
        pay.insert();
    }
    TableWriter trans(db_, "TAB_TRANS_TYPE",
                      {"BALANCE_CODE", "BALANCE_TYPE", "BL_OPEN", "CUR_MONEY", "START_MONEY", "CHARGE_FEE"});
    for (const TransferType& t : kTransferTypes) {
        trans.text("BALANCE_CODE", t.code)
            .text("BALANCE_TYPE", t.name)
            .integer("BL_OPEN", t.open ? 1 : 0)
            .real("CUR_MONEY", t.defaultMoney)
            .real("START_MONEY", t.startMoney)
            .real("CHARGE_FEE", t.chargeFee);
        trans.insert();
    }
    note(trans.skipped());
}

void Generator::writeSites() {
    TableWriter w(db_, "TAB_SITE",
                  {"SITE_NAME", "SITE_CODE", "SITE_NAME2", "TYPE", "TYPE_KIND", "SUPERIOR_SITE",
                   "SUPERIOR_FINANCE_CENTER", "SUPERIOR_TWO_FINANCE_CENTER", "AREA_NAME", "RANGE_NAME", "BL_NOT_INPUT",
                   "BL_EXCHANGE", "MANAGER_PHONE", "PRINCIPAL", "JY_PWD", "ADDRESS", "PHONE"},
                  {"SITE_NAME", "TYPE", "SUPERIOR_SITE", "SUPERIOR_FINANCE_CENTER", "SUPERIOR_TWO_FINANCE_CENTER"});
    // Sites marked as removed get a row as well; finish() takes those rows out again after the
    // last day has been written.
    for (const Site& s : net_.sites) {
        // The address opens with the first six bytes of the area name, which is two Chinese
        // characters at three UTF-8 bytes each. The house number runs from 1 to 300 and starts
        // over: id 299 gives 300, id 300 gives 1.
        w.text("SITE_NAME", s.name)
            .text("SITE_CODE", s.code)
            .text("SITE_NAME2", s.fullName)
            .text("TYPE", s.type)
            .text("SUPERIOR_FINANCE_CENTER", s.finance)
            .text("SUPERIOR_TWO_FINANCE_CENTER", s.twoFinance)
            .text("AREA_NAME", s.area)
            .text("RANGE_NAME", s.range)
            .integer("BL_NOT_INPUT", s.leftNetwork ? 1 : 0)
            .integer("BL_EXCHANGE", s.exchange ? 1 : 0)
            .text("MANAGER_PHONE", s.phone)
            .text("PRINCIPAL", s.principal)
            .text("JY_PWD", transferHash_)
            .text("ADDRESS", s.area.substr(0, 6) + s.name + "路" + std::to_string(s.id % 300 + 1) + "号")
            .text("PHONE", s.phone);
        // These two are set only where the network has a value, so that no empty text is written
        // for them.
        if (!s.typeKind.empty()) w.text("TYPE_KIND", s.typeKind);
        if (!s.superior.empty()) w.text("SUPERIOR_SITE", s.superior);
        w.insert();
    }
    note(w.skipped());
}

// Picks the sites whose first employee can sign in and records them in result_.logins. It must run
// before writeEmployees(), which stores the user types and hashes passwords for just these logins,
// and before writeAccounts() and the days, which read the lapsing and close values changed at its
// end.
void Generator::chooseLogins() {
    auto pickLogin = [&](const char* kind, int siteId, const char* userType) {
        Site& s = net_.sites[size_t(siteId)];
        // The login goes to the first of the site's staff, so a picked site needs at least one
        // employee.
        const int employee = s.staff.front();
        Employee& e = net_.employees[size_t(employee)];
        e.userType = userType;
        loginSites_.insert(siteId);
        result_.logins.push_back({kind, s.name, e.code, e.name, userType});
    };
    const auto first = net_.ofKind(SiteKind::FirstFinance);
    const auto second = net_.ofKind(SiteKind::SecondFinance);
    pickLogin("总部", 0, "1");
    pickLogin("一级财务中心", first[0], "1");
    pickLogin("二级财务中心", second[0], "1");
    // The distribution center settling with the first-level login, so its pending transfers
    // reach that login's confirmation list.
    int center = centers_.front();
    // The first center is the fallback, even if it settles elsewhere; it is replaced by the next
    // center that settles with the login's finance center.
    for (int id : centers_)
        if (siteOf(id).finance == siteOf(first[0]).name && id != centers_.front()) {
            center = id;
            break;
        }
    pickLogin("分拨中心", center, "1");

    // A site with second-level sites below it, and one of those.
    std::map<int, int> children;
    for (int id : secondSites_) ++children[siteOf(id).parent];
    int site = -1;
    int best = 0;
    for (int id : plainSites_) {
        const Site& s = siteOf(id);
        // Removed sites, sites that left the network and southern ones do not qualify. Among the
        // rest the strict comparison below lets the earliest win a tie, and a site without
        // second-level sites counts as 0 and can never beat best.
        if (s.removed || s.leftNetwork || southern_.count(id)) continue;
        if (children[id] > best) {
            best = children[id];
            site = id;
        }
    }
    // Without such a site neither this login nor the second-level one below can be chosen, so the
    // run is given up before any row is written.
    if (site < 0) throw std::logic_error("demo data: no site has second-level sites");
    pickLogin("网点", site, "1");
    for (int id : secondSites_)
        if (siteOf(id).parent == site) {
            pickLogin("二级网点", id, "1");
            break;
        }
    // Takes the second entry of the list, so the network must hold at least two first-level
    // finance centers.
    pickLogin("用户类型2", first[1], "2");
    // This login is optional: if no southern site still trades, the loop ends without one.
    for (int id : plainSites_)
        if (southern_.count(id) && !siteOf(id).removed && !siteOf(id).leftNetwork && id != site) {
            pickLogin("免单号网点", id, "1");
            break;
        }
    // Logins must not meet the forced recharge dialog.
    for (Account& a : net_.accounts)
        if (loginSites_.count(a.site)) {
            // Clearing the flag keeps writeAccounts() from raising close above the warning amount
            // and lets topUps() fund the account whenever it runs low. A close amount above 0 is
            // cut to 0, a negative one stays.
            a.lapsing = false;
            a.close = std::min(a.close, 0.0);
        }
}

void Generator::writeEmployees() {
    // Hash the login passwords in parallel: each costs a slow PBKDF2 on purpose.
    std::map<std::string, std::future<std::string>> hashes;
    // One task per login, each with its own copy of the password, so no thread touches the
    // Generator.
    for (const Login& login : result_.logins)
        hashes.emplace(login.employeeCode,
                       std::async(std::launch::async, [pw = password_] { return PasswordHash::make(pw); }));

    TableWriter w(db_, "TAB_EMPLOYEE",
                  {"EMPLOYEE_CODE", "EMPLOYEE_NAME", "OWNER_SITE", "EMPLOYEE_TYPE", "USER_TYPE", "PASSWORD_HASH",
                   "BL_OPEN", "PHONE"},
                  {"EMPLOYEE_CODE", "EMPLOYEE_NAME", "OWNER_SITE", "PASSWORD_HASH"});
    for (const Employee& e : net_.employees) {
        const Site& s = siteOf(e.site);
        // finish() deletes the row of a removed site, and its staff would then name an OWNER_SITE
        // that is gone.
        if (s.removed) continue;
        w.text("EMPLOYEE_CODE", e.code)
            .text("EMPLOYEE_NAME", e.name)
            .text("OWNER_SITE", s.name)
            .text("EMPLOYEE_TYPE", e.type)
            .text("USER_TYPE", e.userType)
            .integer("BL_OPEN", 1)
            .text("PHONE", s.phone);
        // Staff without a login get no password: nobody can sign in as them until one is set.
        const auto found = hashes.find(e.code);
        // get() waits for the hash and leaves the future empty, so a login's employee code may
        // come up only once in this loop.
        if (found != hashes.end()) w.text("PASSWORD_HASH", found->second.get());
        w.insert();
    }
    note(w.skipped());
}

void Generator::writeAccounts() {
    TableWriter w(db_, "TAB_BALANCE_ACCOUNT",
                  {"CENTER_NAME", "SITE_NAME", "BL_OPEN", "START_DATE", "WATCH_MONEY", "CLOSE_MONEY", "BL_JUDGE_WATCH",
                   "BL_NOT_NOTICE", "ABATE_TIME", "REMARK", "MODIFIER", "MODIFIER_CODE", "MODIFY_SITE"},
                  {"CENTER_NAME", "SITE_NAME", "BL_OPEN", "WATCH_MONEY", "CLOSE_MONEY"});
    TableWriter at(db_, "TAB_BALANCE_AT", {"CENTER_NAME", "SITE_NAME", "CENTER_POS", "BL_OPEN"});
    TableWriter other(db_, "TAB_BALANCE_ACCOUNT1",
                      {"CENTER_NAME", "SITE_NAME", "BL_OPEN", "START_DATE", "WATCH_MONEY", "CLOSE_MONEY", "REMARK"});
    TableWriter fee(db_, "TAB_BALANCE_FEE",
                    {"CENTER_NAME", "SITE_NAME", "FEE1", "FEE2", "FEE3", "FEE4", "FEE5", "FEE6"});
    for (Account& a : net_.accounts) {
        const Site& center = siteOf(a.center);
        const Site& site = siteOf(a.site);
        // Puts the close amount 300 yuan above the warning amount, while topUps() funds such an
        // account once, to about half the warning amount: with a watch of 1000, close becomes 1300
        // and the funding target is 500.
        if (a.lapsing) a.close = a.watch + 300;
        const Employee& clerk = net_.clerk(center.id);
        w.text("CENTER_NAME", center.name)
            .text("SITE_NAME", site.name)
            .integer("BL_OPEN", a.open ? 1 : 0)
            .text("START_DATE", a.startDate)
            .real("WATCH_MONEY", a.watch)
            .real("CLOSE_MONEY", a.close)
            .integer("BL_JUDGE_WATCH", a.judgeWatch ? 1 : 0)
            .integer("BL_NOT_NOTICE", a.notice ? 1 : 0)
            .text("MODIFIER", clerk.name)
            .text("MODIFIER_CODE", clerk.code)
            .text("MODIFY_SITE", center.name);
        if (a.notice) w.text("ABATE_TIME", Calendar::dateTime(today_ + 1, 10 * kHour));
        if (!a.open) w.text("REMARK", "已转到其他结算中心");
        w.insert();
        // Closed accounts are counted too, because they are sorted out only after this.
        ++result_.accounts;
        // A closed account keeps just its TAB_BALANCE_ACCOUNT row, with the remark set above; the
        // other tables do not list it.
        if (!a.open) continue;

        at.text("CENTER_NAME", center.name)
            .text("SITE_NAME", site.name)
            .text("CENTER_POS", "上海系统")
            .integer("BL_OPEN", 1);
        at.insert();
        if (southern_.count(site.id)) {
            other.text("CENTER_NAME", center.name)
                .text("SITE_NAME", site.name)
                .integer("BL_OPEN", 1)
                .text("START_DATE", a.startDate)
                .real("WATCH_MONEY", a.watch)
                .real("CLOSE_MONEY", a.close)
                .text("REMARK", "华南系统同步帐户");
            other.insert();
        }
        // Fees are given only to trading sites, and only at the finance center named in the site's
        // own record; an account the site has at another center gets no fee row.
        if ((site.kind == SiteKind::Site || site.kind == SiteKind::SecondSite) &&
            a.center == net_.site(site.finance).id) {
            const double fee1 = random_.chance(0.7) ? double(random_.between(1, 3)) * 100 : 0;
            fee.text("CENTER_NAME", center.name)
                .text("SITE_NAME", site.name)
                .real("FEE1", fee1)
                .real("FEE2", random_.chance(0.3) ? 50.0 : 0.0)
                .real("FEE3", double(random_.between(0, 10)) * 10)
                .real("FEE4", double(random_.between(0, 4)) * 50)
                .real("FEE5", double(random_.between(0, 15)) * 10)
                .real("FEE6", 0);
            fee.insert();
        }
    }
    // A few sites can also be reached at a center of the other system, whose transfers queue.
    for (int id : plainSites_) {
        // The draw comes before the test for removed sites, so marking a site as removed does not
        // shift the random numbers of the sites after it.
        if (!random_.chance(0.05) || siteOf(id).removed) continue;
        at.text("CENTER_NAME", "岭南转运中心")
            .text("SITE_NAME", siteOf(id).name)
            .text("CENTER_POS", "广东系统")
            .integer("BL_OPEN", 1);
        at.insert();
    }
    note(w.skipped());
    note(at.skipped());
    note(other.skipped());
    note(fee.skipped());

    // Minimum recharge amounts, looked up by the owning site of a login.
    TableWriter low(db_, "TAB_CFT_LOWMONEY", {"CENTER_NAME", "TYPE", "MIN_MONEY"});
    // Many sites share a superior, and the set keeps each name once. Its sorted order also fixes
    // the order of the rows and of the key draws below.
    std::set<std::string> owners;
    for (const Site& s : net_.sites) {
        if (s.kind != SiteKind::Site && s.kind != SiteKind::SecondSite) owners.insert(s.name);
        if (!s.superior.empty()) owners.insert(s.superior);
    }
    for (const std::string& owner : owners) {
        low.text("CENTER_NAME", owner).text("TYPE", "支付宝").real("MIN_MONEY", 100);
        low.insert();
        low.text("CENTER_NAME", owner).text("TYPE", "银联").real("MIN_MONEY", 200);
        low.insert();
    }
    note(low.skipped());

    // Merchant accounts at the payment services, which the recharge forms pay into and the
    // payment-status query signs with. The keys are invented per center.
    TableWriter payee(db_, "TAB_SITE_ACCOUNT", {"SITE_NAME", "PAYMENT_TYPE", "ACCOUNT_NAME", "VALIDATE_CODE"});
    // A stream of its own, so the number of owners does not shift the later draws from random_.
    Random keys = random_.fork(0x5a17);
    static const char* hexDigits = "0123456789abcdef";
    for (const std::string& owner : owners) {
        for (const char* type : {"支付宝", "银联"}) {
            std::string key;
            for (int i = 0; i < 32; ++i) key += hexDigits[keys.between(0, 15)];
            // The drawn range starts at 100000000000, so that part has 12 digits every time and
            // the account name is 16 long.
            payee.text("SITE_NAME", owner)
                .text("PAYMENT_TYPE", type)
                .text("ACCOUNT_NAME", "2088" + std::to_string(keys.between(100000000000LL, 999999999999LL)))
                .text("VALIDATE_CODE", key);
            payee.insert();
        }
    }
    note(payee.skipped());
}

// Makes the writers once and keeps them in members, because every generated day writes through
// them. Their skipped columns are noted right away, before any row is written.
void Generator::prepareDayWriters() {
    const std::vector<std::string_view> billColumns = {
        "BILL_CODE",         "SEND_SITE",         "SEND_DATE",      "SEND_MAN",      "CUSTOMER_NAME",
        "CUSTOMER_CODE",     "DISPATCH_SITE",     "SERVICMODE",     "PAYMENT_TYPE",  "DISPATCH_MODE",
        "QUOTATION_TYPE",    "SOON_PIECE_TYPE",   "PIECE_NUMBER",   "FEE_WEIGHT",    "CUBE",
        "VOLUME_WEIGHT",     "SETTLEMENT_WEIGHT", "SUPPORTVALUE",   "NEWUNITPRICE",  "NEWUNITPRICE_REMARK",
        "BL_GOUPSTAIRS_FEE", "BL_WAREHOUSE",      "BL_CHECK_FEE",   "FREIGHT",       "INSURANCE",
        "GOUPSTAIRS_FEE",    "WAREHOUSE_CUSTOM",  "CENTER_DISTILL", "RE_TOPAYMENT",  "CHECK_FEE",
        "DOCUMENT_FEE",      "FUEL_FEE",          "OTHER_FEE",      "FAVORABLE_FEE", "SEND_GOODS_FEE",
        "CUSTOMER_FEE",      "TOPAYMENT",         "REMARK"};
    // Live and deleted waybills share all columns but one, which lets waybills() fill either table
    // with the same calls: DELETE_DATE exists only for deleted ones, SCAN_SITE only for live ones.
    std::vector<std::string_view> delColumns = billColumns;
    delColumns.push_back("DELETE_DATE");
    std::vector<std::string_view> liveColumns = billColumns;
    liveColumns.push_back("SCAN_SITE");
    bill_ = std::make_unique<TableWriter>(db_, "TAB_BILL", liveColumns, std::vector<std::string_view>{"BILL_CODE"});
    billDel_ =
        std::make_unique<TableWriter>(db_, "TAB_BILL_DEL", delColumns, std::vector<std::string_view>{"BILL_CODE"});
    billLine_ = std::make_unique<TableWriter>(
        db_, "TAB_BILL_L",
        std::vector<std::string_view>{"BILL_CODE", "SEND_SITE", "SEND_DATE", "DISPATCH_SITE", "SERVICMODE",
                                      "PIECE_NUMBER", "FEE_WEIGHT"});
    accountList_ = std::make_unique<TableWriter>(
        db_, "TAB_ACCOUNT_LIST",
        std::vector<std::string_view>{"BILL_CODE", "SCAN_SITE", "SERVICMODE", "DESTINATION", "DISPATCH_SITE",
                                      "PIECE_NUMBER", "SETTLEMENT_WEIGHT", "CLASS", "GOODS_TYPE", "SOON_PIECE_TYPE",
                                      "TRANSFER_FEE", "PAY_DISPATCH_FEE", "REC_TOPAYMENT_CHARGE",
                                      "PAY_TOPAYMENT_CHARGE", "WAREHOUSE_FEE_REC", "OTHER_COME_FEE",
                                      "GOUPSTAIRS_FEE_REC", "FUEL_FEE", "BIG_GOODS_DISP_FEE"},
        std::vector<std::string_view>{"BILL_CODE", "SCAN_SITE"});
    scan_ = std::make_unique<TableWriter>(
        db_, "TAB_SCAN_COME",
        std::vector<std::string_view>{"BILL_CODE",
                                      "SUB_BILL_CODE",
                                      "OWNER_BAG_NO",
                                      "SCAN_TYPE",
                                      "SCAN_SITE",
                                      "SCAN_DATE",
                                      "SCAN_MAN",
                                      "SCAN_MAN_CODE",
                                      "REGISTER_DATE",
                                      "DISPATCH_OR_SEND_MAN",
                                      "SEND_SITE",
                                      "PRE_OR_NEXT_STATION",
                                      "DISPATCH_SITE",
                                      "PIECE",
                                      "WEIGHT",
                                      "CLASS",
                                      "GOODS_TYPE",
                                      "FAST_TYPE",
                                      "TRANSFER_OR_DISPATCH_FEE",
                                      "OTHER_FEE",
                                      "NET_MANAGE_FEE",
                                      "REMARK",
                                      "BL_BALANCE_ID",
                                      "LISTING_CODE",
                                      "GUID"},
        std::vector<std::string_view>{"BILL_CODE", "SCAN_SITE", "SCAN_DATE", "PRE_OR_NEXT_STATION",
                                      "TRANSFER_OR_DISPATCH_FEE", "BL_BALANCE_ID", "LISTING_CODE"});
    tenpay_ = std::make_unique<TableWriter>(db_, "TAB_TENPAY_GUID", std::vector<std::string_view>{"GUID", "ID"});
    unionpay_ = std::make_unique<TableWriter>(
        db_, "TAB_UNIONPAY_TRADE",
        std::vector<std::string_view>{"GUID", "ORDERID", "TXNTIME", "FINE_MONEY", "PAYTIMEOUT", "STATUS", "PAY_DATE"});
    queue_ = std::make_unique<TableWriter>(db_, "TAB_TRANSFER_DETAIL",
                                           std::vector<std::string_view>{"GUID",
                                                                         "BALANCE_DATE",
                                                                         "BALANCE_TYPE",
                                                                         "REMARK",
                                                                         "BILL_CODE",
                                                                         "BALANCE_CUR_MONEY",
                                                                         "BALANCE_CONFIRM_MONEY",
                                                                         "FINANCE_DATE",
                                                                         "SOURCE_TYPE",
                                                                         "CENTER_NAME",
                                                                         "SITE_NAME",
                                                                         "TRANSFER_ORDER",
                                                                         "RELATIVE_SITE",
                                                                         "BALANCE_MAN",
                                                                         "BALANCE_MAN_CODE",
                                                                         "BALANCE_SITE",
                                                                         "BL_SEND",
                                                                         "TRANSFER_AREA",
                                                                         "TRANSFER_CODE",
                                                                         "SEND_RESULT",
                                                                         "CHECK_COUNT",
                                                                         "SEND_DATE",
                                                                         "TARGET_SYSTEM"});
    staging_ = std::make_unique<TableWriter>(
        db_, "TAB_BALANCE_DETAIL1",
        std::vector<std::string_view>{"GUID", "BALANCE_DATE", "BALANCE_TYPE", "REMARK", "BILL_CODE",
                                      "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY", "FINANCE_DATE", "SOURCE_TYPE",
                                      "CENTER_NAME", "SITE_NAME", "BL_CONFIRM", "BALANCE_MAN", "BALANCE_MAN_CODE",
                                      "BALANCE_SITE", "OPERATA_DATE"});
    for (auto* w : {bill_.get(), billDel_.get(), billLine_.get(), accountList_.get(), scan_.get(), tenpay_.get(),
                    unionpay_.get(), queue_.get(), staging_.get()})
        note(w->skipped());
}

// ---------------------------------------------------------------------------------------------
// One day of business

Detail& Generator::add(int account, std::string_view type, int64_t stamp, int64_t amount) {
    // Turns a missing account into an error here, before the negative number is used as an index
    // into the accounts or dayNet_.
    if (account < 0) throw std::logic_error("demo data: booking on a site without an open account");
    // The reference returned is one into dayRows_, and the next add() may move the rows as the
    // vector grows. Callers therefore finish a row before they add another, or copy what they
    // still need.
    dayRows_.emplace_back();
    Detail& d = dayRows_.back();
    d.account = account;
    // Only a view is kept, so the text behind the type must live until the day's rows have been
    // written.
    d.type = type;
    d.stamp = stamp;
    d.seq = ++seq_;
    const BalanceType& t = BalanceTypes::get(std::string(type));
    // The sign comes from the booking type alone: 500 and -500 both become 500 for a credit type
    // and -500 for any other, so callers pass plain amounts.
    d.cents = t.credit ? std::llabs(amount) : -std::llabs(amount);
    return d;
}

void Generator::ageMarks(Detail& d, int64_t day) {
    // Only rows at least three days old can carry audit marks: with today_ at 100, day 97 can have
    // them and day 98 cannot. The two marks are drawn independently.
    if (day < today_ - 2) {
        d.centerAudit = random_.chance(0.5);
        d.siteAudit = random_.chance(0.25);
    }
}

// Makes the day's parcels sender by sender: the waybill, its account list row, one or two arrival
// scans and the fee bookings. Later steps live on what it leaves behind, audits() on auditWindows_
// and the site charges and transfers on recentBills_, so it has to be the first step of a day.
void Generator::waybills(int64_t day) {
    static const std::vector<std::string> classes = {"早班", "午班", "晚班"};
    static const std::vector<std::string> goods = {"文件", "物品", "服装", "电子产品", "食品"};
    static const std::vector<std::string> fast = {"普通件", "加急件", "次晨达"};
    static const std::vector<std::string> quotation = {"按重量", "按体积", "按件"};
    static const std::vector<std::string> dispatchModes = {"派送", "自提"};
    for (int sender : activeSites_) {
        const Site& s = siteOf(sender);
        const int count = int(s.kind == SiteKind::Site ? random_.between(1, 4) : random_.between(0, 2));
        const int senderAccount = mainAccount(sender);
        // A site hangs directly below its distribution center, a second-level site reaches it
        // through its parent site. centerIndex_.at() further down throws if the result is not a
        // distribution center.
        const Site& center = siteOf(s.kind == SiteKind::Site ? s.parent : siteOf(s.parent).parent);
        const int financeId = net_.site(s.finance).id;
        for (int i = 0; i < count; ++i) {
            // Codes count up from 880000000001. A parcel dropped below for want of a receiver has
            // already used its number and leaves a gap.
            const std::string code = std::to_string(880000000000LL + ++billCounter_);
            const int64_t sent = randomTime(day, 8, 18);
            int receiver = activeSites_[size_t(random_.between(0, int64_t(activeSites_.size()) - 1))];
            // A sender drawn as its own receiver gets one more draw, shifted by one place. That
            // can hit the sender again, and then the parcel is dropped, so the loop ends even with
            // a single active site.
            if (receiver == sender)
                receiver = activeSites_[(size_t(random_.between(0, int64_t(activeSites_.size()) - 1)) + 1) %
                                        activeSites_.size()];
            if (receiver == sender) continue;
            const Site& r = siteOf(receiver);
            const double u = random_.unit();
            const char* mode = u < 0.6 ? "01" : u < 0.85 ? "02" : "03";
            const double p = random_.unit();
            const char* payment = p < 0.6 ? "寄付现结" : p < 0.85 ? "到付" : "月结";
            const int pieces = int(random_.between(1, 3));
            const double weight = double(random_.between(5, 300)) / 10.0;
            // Between 0.6 and 1.6 times the weight, to one decimal, so either figure can turn out
            // larger and decide the billed weight.
            const double volume = std::round(weight * (0.6 + random_.unit()) * 10) / 10;
            const double settle = std::max(weight, volume);
            // A billed weight of 12 gives 8 + 26.40 = 34.40 for freight and 2.40 for fuel, 36.80
            // together if there is no insurance. Freight and fuel are rounded to whole cents
            // before they are added.
            const double freight = std::round((8 + settle * 2.2) * 100) / 100;
            const double insurance = random_.chance(0.2) ? double(random_.between(1, 10)) : 0;
            const double favorable = random_.chance(0.15) ? std::round(freight * 0.1 * 100) / 100 : 0;
            const double fuel = std::round(settle * 0.2 * 100) / 100;
            const double customerFee = freight + insurance + fuel;
            // Nonzero only for 到付. The discount comes off here and not in customerFee, so
            // CUSTOMER_FEE shows the full price.
            const double topay = std::string(payment) == "到付" ? customerFee - favorable : 0;
            const std::string customer = names_.company(s.name.substr(0, 6));
            const Employee& sendMan = net_.employees[size_t(s.staff.back())];
            const bool deleted = random_.chance(0.01);

            // A deleted waybill goes to its own table and gets no TAB_BILL_L row; its account list
            // row, scans and bookings are made all the same.
            TableWriter& w = deleted ? *billDel_ : *bill_;
            w.text("BILL_CODE", code)
                .text("SEND_SITE", s.name)
                .text("SEND_DATE", Calendar::dateTime(sent))
                .text("SEND_MAN", sendMan.name)
                .text("CUSTOMER_NAME", customer)
                .text("CUSTOMER_CODE", s.code + std::to_string(random_.between(100, 199)))
                .text("DISPATCH_SITE", r.name)
                .text("SERVICMODE", mode)
                .text("PAYMENT_TYPE", payment)
                .text("DISPATCH_MODE", random_.pick(dispatchModes))
                .text("QUOTATION_TYPE", random_.pick(quotation))
                .text("SOON_PIECE_TYPE", random_.pick(fast))
                .integer("PIECE_NUMBER", pieces)
                .real("FEE_WEIGHT", weight)
                .real("CUBE", std::round(volume / 250 * 1000) / 1000)
                .real("VOLUME_WEIGHT", volume)
                .real("SETTLEMENT_WEIGHT", settle)
                .real("SUPPORTVALUE", insurance * 100)
                .real("NEWUNITPRICE", 2.2)
                .integer("BL_GOUPSTAIRS_FEE", 0)
                .integer("BL_WAREHOUSE", 0)
                .integer("BL_CHECK_FEE", 0)
                .real("FREIGHT", freight)
                .real("INSURANCE", insurance)
                .real("GOUPSTAIRS_FEE", 0)
                .real("WAREHOUSE_CUSTOM", 0)
                .real("CENTER_DISTILL", 0)
                .real("RE_TOPAYMENT", 0)
                .real("CHECK_FEE", 0)
                .real("DOCUMENT_FEE", 0)
                .real("FUEL_FEE", fuel)
                .real("OTHER_FEE", 0)
                .real("FAVORABLE_FEE", favorable)
                .real("SEND_GOODS_FEE", 0)
                .real("CUSTOMER_FEE", customerFee)
                .real("TOPAYMENT", topay);
            if (deleted)
                w.text("DELETE_DATE", Calendar::dateTime(clampToDay(sent + 2 * kHour, day)));
            else
                w.text("SCAN_SITE", center.name);  // where the parcel is first scanned on arrival
            w.insert();
            if (!deleted) {
                billLine_->text("BILL_CODE", code)
                    .text("SEND_SITE", s.name)
                    .text("SEND_DATE", Calendar::dateTime(sent))
                    .text("DISPATCH_SITE", r.name)
                    .text("SERVICMODE", mode)
                    .integer("PIECE_NUMBER", pieces)
                    .real("FEE_WEIGHT", weight);
                billLine_->insert();
            }

            // Fixed in whole cents once, so the list, the scan, the audit total and the booking
            // agree. A billed weight of 12 gives 580 for transfer, 460 for dispatch and, on about
            // half of the parcels, 110 for other fees. A transfer fee of 0 keeps the parcel out of
            // the audits altogether.
            const int64_t transferFee = random_.chance(0.03) ? 0 : cents(1 + settle * 0.4);
            const int64_t dispatchFee = cents(1 + settle * 0.3);
            const int64_t otherFee = random_.chance(0.5) ? cents(0.5 + settle * 0.05) : 0;
            accountList_->text("BILL_CODE", code)
                .text("SCAN_SITE", s.finance)
                .text("SERVICMODE", mode)
                .text("DESTINATION", r.area)
                .text("DISPATCH_SITE", r.name)
                .integer("PIECE_NUMBER", pieces)
                .real("SETTLEMENT_WEIGHT", settle)
                .text("CLASS", random_.pick(classes))
                .text("GOODS_TYPE", random_.pick(goods))
                .text("SOON_PIECE_TYPE", random_.pick(fast))
                .real("TRANSFER_FEE", double(transferFee) / 100)
                .real("PAY_DISPATCH_FEE", double(dispatchFee) / 100)
                .real("REC_TOPAYMENT_CHARGE", std::round(topay) / 100)
                .real("PAY_TOPAYMENT_CHARGE", 0)
                .real("WAREHOUSE_FEE_REC", 0)
                .real("OTHER_COME_FEE", double(otherFee) / 100)
                .real("GOUPSTAIRS_FEE_REC", 0)
                .real("FUEL_FEE", fuel)
                .real("BIG_GOODS_DISP_FEE", settle > 25 ? 5.0 : 0.0);
            accountList_->insert();

            // The parcel arrives at the sender's distribution center, which settles the fees
            // per previous station in windows from 12:00 to 11:59:59.
            const int64_t scanned = clampToDay(sent + random_.between(kHour, 6 * kHour), day);
            // Adding half a day before the division moves the change of day to noon: a scan at
            // 11:59:59 counts for its own day, one at 12:00:00 for the next.
            const int64_t window = Calendar::floorDiv(scanned + 12 * kHour, kDay);
            // Marks the scan ahead of time for an audit that audits() books when the window's day
            // comes. Both places must use the same limit, since audits() leaves out the window of
            // today and any later one.
            const bool audited = window < today_ && transferFee != 0;
            const int auditor = centerIndex_.at(center.id);
            // Has to give the same second as the stamp in audits(), because the listing number is
            // what ties the scans to their booking. The center at index 2 gets 14:00:14.
            const std::string listing =
                audited ? Calendar::compact(dayStart(window) + 14 * kHour + auditor * 7) : std::string();
            const Employee& scanMan = net_.employees[size_t(center.staff.back())];
            // One parcel in ten has a second scan row for a sub-piece. The transfer and other fees
            // stand on the first row only, so adding up the rows does not count them twice.
            const int subs = random_.chance(0.1) ? 1 : 0;
            for (int part = 0; part <= subs; ++part) {
                char guid[40];
                // Two letters, 14 counter digits and 16 hex digits make 32 characters, which fits
                // the buffer with its closing zero. The counter alone keeps the keys distinct.
                std::snprintf(guid, sizeof guid, "SC%014lld%016llX", static_cast<long long>(++scanCounter_),
                              static_cast<unsigned long long>(random_.next()));
                scan_->text("BILL_CODE", code)
                    .text("OWNER_BAG_NO", "B" + code.substr(4))
                    .text("SCAN_TYPE", "到件")
                    .text("SCAN_SITE", center.name)
                    .text("SCAN_DATE", Calendar::dateTime(scanned))
                    .text("SCAN_MAN", scanMan.name)
                    .text("SCAN_MAN_CODE", scanMan.code)
                    .text("REGISTER_DATE", Calendar::dateTime(scanned))
                    .text("DISPATCH_OR_SEND_MAN", sendMan.name)
                    .text("SEND_SITE", s.name)
                    .text("PRE_OR_NEXT_STATION", s.name)
                    .text("DISPATCH_SITE", r.name)
                    .integer("PIECE", part == 0 ? pieces : 1)
                    .real("WEIGHT", weight)
                    .text("CLASS", random_.pick(classes))
                    .text("GOODS_TYPE", random_.pick(goods))
                    .text("FAST_TYPE", random_.pick(fast))
                    .real("TRANSFER_OR_DISPATCH_FEE", part == 0 ? double(transferFee) / 100 : 0.0)
                    .real("OTHER_FEE", part == 0 ? double(otherFee) / 100 : 0.0)
                    .real("NET_MANAGE_FEE", part == 0 ? 0.3 : 0.1)
                    .integer("BL_BALANCE_ID", audited && part == 0 ? 1 : 0)
                    .text("GUID", guid);
                if (part == 1) scan_->text("SUB_BILL_CODE", code + "-1");
                if (audited && part == 0) scan_->text("LISTING_CODE", listing);
                scan_->insert();
            }
            if (transferFee != 0) {
                // Both lookups create a missing entry with zero totals, so the first scan of a
                // window or sender needs no special case.
                AuditSums& sums = auditWindows_[window][{center.id, sender}];
                sums.transfer += transferFee;
                sums.other += otherFee;
            }

            // Per-waybill fees booked by the system at the finance centers.
            if (senderAccount < 0) continue;
            const int64_t booked = clampToDay(sent + random_.between(2 * kHour, 5 * kHour), day);
            const Employee& system = net_.clerk(financeId);
            // All fee rows of a parcel share its three times: booked for the balance, scanned as
            // the finance date and sent as the waybill date.
            auto waybillRow = [&](int account, std::string_view type, int64_t amount) {
                Detail& d = add(account, type, booked, amount);
                d.bill = code;
                d.system = true;
                d.financeStamp = scanned;
                d.billStamp = sent;
                d.booker = system.id;
                ageMarks(d, day);
            };
            if (transferFee != 0) waybillRow(senderAccount, "收中转费", transferFee);
            waybillRow(senderAccount, "收派件费", dispatchFee);
            const int receiverAccount = mainAccount(receiver);
            // A receiver without an account gets no rows, and the 到付 amount is then left out on
            // the sender's side too. The same amount is passed for both sides, as add() finds the
            // sign from the type.
            if (receiverAccount >= 0) {
                waybillRow(receiverAccount, "付派件费", dispatchFee);
                if (topay > 0) {
                    waybillRow(receiverAccount, "派到付款", cents(topay));
                    waybillRow(senderAccount, "寄到付款", cents(topay));
                }
            }
            // Only senders with an account get this far, as the others left the loop before the
            // fee bookings. Dropping the front entry keeps the four newest codes.
            auto& recent = recentBills_[size_t(sender)];
            if (recent.size() >= 4) recent.erase(recent.begin());
            recent.push_back(code);
        }
    }
}

// Books the window that ends at noon of this day, one row for each nonzero total of a center and
// sender. The day's waybills must be made first, because their scans before noon still belong to
// this window.
void Generator::audits(int64_t day) {
    if (day >= today_) return;  // today's window is left for the distribution centers to audit
    const auto found = auditWindows_.find(day);
    if (found == auditWindows_.end()) return;
    const std::string from = Calendar::dateTime(day - 1, 12 * kHour);
    const std::string to = Calendar::dateTime(day, 12 * kHour - 1);
    for (const auto& [key, sums] : found->second) {
        const auto [centerId, station] = key;
        const Site& center = siteOf(centerId);
        // The account is the sender's one at the center's twoFinance, whereas the per-waybill fees
        // go to the finance center in the sender's own record.
        const int account = net_.account(center.twoFinance, siteOf(station).name);
        if (account < 0) continue;
        const int64_t stamp = dayStart(day) + 14 * kHour + centerIndex_.at(centerId) * 7;
        const std::string listing = Calendar::compact(stamp);
        const std::string caption = "审核结算费用：" + center.name + "[" + from + " 至 " + to + "]";
        for (auto [type, amount] :
             {std::pair<std::string_view, int64_t>{"中转费", sums.transfer}, {"应收派件费", sums.other}}) {
            if (amount == 0) continue;
            Detail& d = add(account, type, stamp, amount);
            d.remark = caption;
            d.bill = listing;
            d.booker = net_.clerk(centerId).id;
            ageMarks(d, day);
        }
    }
    // A booked window is not read again, so dropping it leaves only the open ones in memory over a
    // long run.
    auditWindows_.erase(found);
}

void Generator::siteCharges(int64_t day) {
    int y, m, dom;
    Calendar::split(day, y, m, dom);
    // Static because a Detail keeps its type as a view and the rows are written only after this
    // method has returned; with a plain local vector they would point at freed text.
    static const std::vector<std::string> fines = {"收罚款", "收罚款-延误", "收罚款-违规操作"};
    static const std::vector<std::string> fineReasons = {"延误件罚款", "违规操作罚款", "虚假签收罚款",
                                                         "面单不规范罚款"};
    static const std::vector<std::string> claims = {"付赔偿款", "付赔偿款-破损"};
    for (int siteId : activeSites_) {
        const int account = mainAccount(siteId);
        if (account < 0) continue;
        const Site& s = siteOf(siteId);
        const int centerId = net_.site(s.finance).id;
        const int clerk = net_.clerk(centerId).id;
        // The return type has to be spelled out: without it the lambda would return a copy, and a
        // remark set on the result would never reach the row.
        auto entry = [&](std::string_view type, int64_t amount, int fromHour, int toHour) -> Detail& {
            Detail& d = add(account, type, randomTime(day, fromHour, toHour), amount);
            d.guid = details_->newBracedGuid();
            d.booker = clerk;
            ageMarks(d, day);
            return d;
        };
        {
            // 1.00 yuan plus 0.20 for each remembered waybill, so 100 to 180 cents. The remembered
            // codes reach back over earlier days, so a sender without a parcel today may still pay
            // more than the base amount.
            Detail& d = add(account, "扫描费", dayStart(day) + 22 * kHour + random_.between(0, 1800),
                            100 + 20 * int64_t(recentBills_[size_t(siteId)].size()));
            d.system = true;
            d.booker = clerk;
            ageMarks(d, day);
        }
        // Every kind of charge is drawn on its own, so a site can have several on one day or just
        // the scanning fee.
        if (random_.chance(0.25)) entry(random_.pick(BalanceTypes::siteIncome()), cents(random_.money(5, 80)), 10, 18);
        if (random_.chance(0.08)) entry(random_.pick(BalanceTypes::siteCredits()), cents(random_.money(5, 60)), 10, 18);
        if (random_.chance(0.03))
            entry(random_.pick(fines), cents(double(random_.between(2, 20)) * 10), 10, 18).remark =
                random_.pick(fineReasons);
        if (random_.chance(0.004))
            entry("收仲裁罚款", cents(double(random_.between(5, 30)) * 10), 10, 18).remark = "仲裁委员会裁定";
        if (random_.chance(0.004))
            entry("付罚款取消", cents(double(random_.between(2, 10)) * 10), 10, 18).remark = "申诉成功，取消罚款";
        if (random_.chance(0.01))
            entry(random_.pick(claims), cents(random_.money(20, 300)), 10, 18).remark = "客户理赔";
        if (random_.chance(0.004)) entry("冲帐", cents(random_.money(10, 100)), 10, 18).remark = "冲正重复扣款";
        if (random_.chance(0.01)) entry("其它费", cents(random_.money(5, 50)), 10, 18);
        if (random_.chance(0.01)) entry("应收货款", cents(random_.money(100, 800)), 10, 18).remark = "代收货款结算";
        if (random_.chance(0.01)) entry("应付货款", cents(random_.money(100, 800)), 10, 18).remark = "代收货款返还";
        // Times from 8 to 9 put these before the monthly snapshot, which generateDay() takes at
        // 08:59:59, the last second they can fall on.
        if (dom == 1) {
            entry("包月费", cents(double(random_.between(1, 3)) * 100), 8, 9).remark =
                Calendar::date(day).substr(0, 7) + "包月费";
            entry("收系统费", 3000, 8, 9);
            entry("收通讯费", 2000, 8, 9);
        }
        if (dom == 15 && random_.chance(0.3)) entry("包月超重费", cents(random_.money(5, 50)), 8, 9);
        if (dom == 15 && random_.chance(0.2)) entry("地磅费", cents(random_.money(10, 30)), 8, 9);
    }
}

// Charges the accounts that centers hold themselves. Trading sites fall to the default branch,
// because siteCharges() has already dealt with them.
void Generator::centerCharges(int64_t day) {
    int y, m, dom;
    Calendar::split(day, y, m, dom);
    for (Account& a : net_.accounts) {
        if (!a.open) continue;
        const Site& s = siteOf(a.site);
        const int clerk = net_.clerk(a.center).id;
        auto entry = [&](std::string_view type, int64_t amount) {
            Detail& d = add(a.id, type, randomTime(day, 9, 18), amount);
            d.guid = details_->newBracedGuid();
            d.booker = clerk;
            ageMarks(d, day);
        };
        switch (s.kind) {
        case SiteKind::Distribution:
            // dailyCost is an average that topUps() renews each day from the account's net
            // charges, this one included, so the amount drifts along with what is booked here.
            entry("车线费", cents(a.dailyCost));
            if (random_.chance(0.3)) entry("收操作费", cents(random_.money(50, 200)));
            if (random_.chance(0.1)) entry("付车线费", cents(random_.money(20, 100)));
            if (dom == 1) entry("收系统费", 10000);
            break;
        case SiteKind::SecondFinance:
            if (dom == 1) entry("收财务服务费", cents(double(random_.between(5, 15)) * 100));
            if (random_.chance(0.2)) entry("收网络建设费", cents(double(random_.between(1, 5)) * 100));
            break;
        case SiteKind::FirstFinance:
            if (dom == 1) {
                entry("收品牌使用费", cents(double(random_.between(20, 50)) * 100));
                entry("收加盟费", 100000);
            }
            if (random_.chance(0.2)) entry("收资金使用费", cents(double(random_.between(1, 8)) * 100));
            break;
        default:
            break;
        }
    }
}

// Books a transfer as a chain of rows: up from the sender to its first-level center, across "revu"
// if the first-level centers differ, and down to the receiver. Returns false with nothing written
// if a chain has a gap or a needed account is missing; both callers simply drop such a transfer.
bool Generator::bookTransfer(int64_t stamp, int from, int to, int64_t amount, int64_t fee, const std::string& feeType,
                             Detail::State state, int confirmer, bool queued) {
    const Site& own = siteOf(from);
    const Site& other = siteOf(to);
    const FinanceChain out = net_.chain(own.name);
    const FinanceChain in = net_.chain(other.name);
    if (out.site.empty() || in.site.empty() || out.first.empty() || in.first.empty()) return false;
    // One row to make. center and site name the account, outgoing tells which end of the transfer
    // is the counterpart, and queueable marks the rows that go to TAB_TRANSFER_DETAIL when the
    // transfer is queued.
    struct Step {
        std::string center;
        std::string site;
        std::string_view type;
        int64_t cents;
        bool outgoing;
        bool queueable;
    };
    std::vector<Step> steps;
    // A level is passed over where two names in the chain are equal, so no center is booked
    // against itself. The same test guards each step up here and each step down below.
    if (out.second != out.site) {
        steps.push_back({out.second, out.site, "转出", amount, true, false});
        if (fee) steps.push_back({out.second, out.site, "转账手续费", fee, true, false});
    }
    if (out.second != out.first) {
        steps.push_back({out.first, out.second, "转出", amount, true, false});
        if (fee) steps.push_back({out.first, out.second, "转账手续费", fee, true, false});
    }
    // The amount crosses "revu" only between different first-level centers. These two rows and the
    // receiver's rows can be queued, while the sender's own rows are booked in any case.
    if (out.first != in.first) {
        steps.push_back({"revu", out.first, "中心转出", amount, true, true});
        steps.push_back({"revu", in.first, "中心转入", amount, false, true});
    }
    if (fee) steps.push_back({"revu", in.first, "转账手续费", fee, true, false});
    if (in.second != in.first) steps.push_back({in.first, in.second, "转入", amount, false, true});
    if (in.second != in.site) steps.push_back({in.second, in.site, "转入", amount, false, true});
    // Checks all steps before the first one is booked, so a missing account cannot leave a
    // transfer half done. A step bound for the queue needs no account here.
    for (const Step& step : steps)
        if (!(queued && step.queueable) && net_.account(step.center, step.site) < 0) return false;

    const int64_t code = stamp;
    const std::string transferCode = Calendar::compact(code) + std::to_string(100 + random_.between(0, 899)) +
                                     std::to_string(random_.between(100, 999));
    const auto& recent = recentBills_[size_t(from)];
    // Quotes the sender's newest waybill. Southern sites, and senders without one such as the
    // distribution centers, get the transfer code instead.
    const std::string bill = !recent.empty() && !southern_.count(from) ? recent.back() : transferCode;
    std::string remark = random_.chance(0.5) ? "货款结算" : "往来款";
    remark += "(" + own.name + "-" + other.name + ")";
    if (!feeType.empty()) remark += "[" + feeType + "]";
    const Employee& booker = net_.clerk(from);
    for (const Step& step : steps) {
        // A queued row goes straight to its table and not into dayRows_, so it moves no balance
        // and topUps() does not count it.
        if (queued && step.queueable) {
            const BalanceType& t = BalanceTypes::get(std::string(step.type));
            // Repeats the sign rule of add(), which queued rows do not pass through, and turns the
            // cents into yuan.
            const double money = double(t.credit ? step.cents : -step.cents) / 100;
            queue_->text("GUID", details_->newGuid())
                .text("BALANCE_DATE", Calendar::dateTime(stamp))
                .text("BALANCE_TYPE", step.type)
                .text("REMARK", remark)
                .text("BILL_CODE", bill)
                .real("BALANCE_CUR_MONEY", money)
                .real("BALANCE_CONFIRM_MONEY", money)
                .text("FINANCE_DATE", Calendar::dateTime(stamp))
                .text("SOURCE_TYPE", "用户")
                .text("CENTER_NAME", step.center)
                .text("SITE_NAME", step.site)
                .integer("TRANSFER_ORDER", ++transferOrder_)
                .text("RELATIVE_SITE", step.outgoing ? other.name : own.name)
                .text("BALANCE_MAN", booker.name)
                .text("BALANCE_MAN_CODE", booker.code)
                .text("BALANCE_SITE", own.name)
                .integer("BL_SEND", 0)
                .text("TRANSFER_AREA", "广东")
                .text("TRANSFER_CODE", transferCode)
                .integer("CHECK_COUNT", 6)
                .text("TARGET_SYSTEM", step.type == "转入" ? "广东系统" : "上海系统");
            queue_->insert();
            continue;
        }
        Detail& d = add(net_.account(step.center, step.site), step.type, stamp, step.cents);
        d.remark = remark;
        d.bill = bill;
        // The counterpart is the far end of the whole transfer, not the next center in the chain.
        d.relative = step.outgoing ? to : from;
        d.booker = booker.id;
        d.state = state;
        d.confirmer = confirmer;
    }
    return true;
}

void Generator::transfers(int64_t day) {
    // At least one try a day: 90 active sites give 3 tries, fewer than 60 give 1. A try can still
    // come to nothing through the checks below.
    const int count = std::max(1, int(activeSites_.size()) / 30);
    for (int i = 0; i < count; ++i) {
        const int from = activeSites_[size_t(random_.between(0, int64_t(activeSites_.size()) - 1))];
        const int to = activeSites_[size_t(random_.between(0, int64_t(activeSites_.size()) - 1))];
        if (from == to) continue;
        const int account = mainAccount(from);
        const int64_t amount = random_.between(5, 50) * 1000;
        // The balance is the one left by the last day written, so rows added earlier today do not
        // count yet. With 600 yuan and a warning amount of 200, a transfer of 400 passes and one
        // of 410 is dropped.
        if (account < 0 ||
            net_.accounts[size_t(account)].balanceCents - amount < cents(net_.accounts[size_t(account)].watch))
            continue;  // the voucher would refuse it
        const TransferType& t = kTransferTypes[size_t(random_.between(0, 3))];
        // The amount must exceed startMoney: for 货款转账, 150 yuan cost the fee of 2 and exactly 100
        // cost nothing.
        const int64_t fee = t.open && double(amount) / 100 > t.startMoney && t.chargeFee > 0 ? cents(t.chargeFee) : 0;
        // A few go to a center of the other system and queue there.
        const bool queued = (i == 0 && (day == first_ || day == today_)) || random_.chance(0.05);
        bookTransfer(randomTime(day, 9, 20), from, to, amount, fee, t.name, Detail::State::Confirmed, -1, queued);
    }
}

void Generator::centerTransfers(int64_t day) {
    // Transfers booked at a distribution center wait for its finance center's confirmation.
    for (int center : centers_) {
        // Today and yesterday each center gets a transfer that stays pending; on older days it is
        // one in ten, already confirmed. No fee is charged, and the empty fee type leaves the
        // bracketed part out of the remark.
        const bool recent = day >= today_ - 1;
        if (!recent && !random_.chance(0.1)) continue;
        const int to = activeSites_[size_t(random_.between(0, int64_t(activeSites_.size()) - 1))];
        const int confirmer = net_.clerk(net_.site(siteOf(center).finance).id).id;
        bookTransfer(randomTime(day, 9, 17), center, to, random_.between(10, 100) * 1000, 0, "",
                     recent ? Detail::State::Pending : Detail::State::ConfirmedLater, confirmer, false);
    }
}

// Books an online recharge together with its row in the payment service's table, the two tied by
// the GUID. The account is used as an index before add() can check it, so callers must pass a
// valid one.
void Generator::recharge(int account, std::string_view type, int64_t stamp, int64_t amount, bool paid) {
    const Account& a = net_.accounts[size_t(account)];
    const Employee& clerk = net_.clerk(a.site);
    const std::string order = orderNumber(stamp);
    const Detail::State state = paid ? Detail::State::ConfirmedLater : Detail::State::Pending;
    auto row = [&](std::string_view rowType, int64_t money) {
        Detail& d = add(account, rowType, stamp, money);
        d.guid = details_->newGuid();
        d.bill = order;
        d.booker = clerk.id;
        d.state = state;
        d.remark = std::string(type);
        // Goes out as a copy, because the next add() may move the row this text lives in.
        return d.guid;
    };
    const std::string key = row(type, amount);
    if (type == "支付宝充值" || type == "财付通充值") {
        tenpay_->text("GUID", key).text("ID", key.substr(0, 10));
        tenpay_->insert();
    }
    if (type == "支付宝充值") {
        // The fee of 2 yuan shares the order number and state of the recharge but has a GUID and a
        // payment row of its own.
        const std::string feeKey = row("收支付宝手续费", 200);
        tenpay_->text("GUID", feeKey).text("ID", feeKey.substr(0, 10));
        tenpay_->insert();
    }
    if (type == "银联充值") {
        unionpay_->text("GUID", key)
            .text("ORDERID", "898310048990001")
            .text("TXNTIME", Calendar::dateTime(stamp))
            .real("FINE_MONEY", 360)
            .text("PAYTIMEOUT", Calendar::dateTime(stamp + kDay))
            .integer("STATUS", paid ? 1 : 0);
        // Only a paid order has a payment time, set two minutes after its booking; an open one is
        // left with STATUS 0.
        if (paid) unionpay_->text("PAY_DATE", Calendar::dateTime(stamp + 120));
        unionpay_->insert();
    }
}

// Adds a deposit or recharge to accounts that the day's rows would bring too low. It has to follow
// the other business steps because it sums up their rows, and since the sums are taken before its
// own rows are added, top-ups do not count as income in the average cost.
void Generator::topUps(int64_t day) {
    std::fill(dayNet_.begin(), dayNet_.end(), 0);
    // Pending rows are left out, as they do not change a balance until they are confirmed.
    for (const Detail& d : dayRows_)
        if (d.state != Detail::State::Pending) dayNet_[size_t(d.account)] += d.cents;
    static const std::vector<std::string> banks = {"工商银行存款", "农业银行转账", "建设银行存款", "现金存款",
                                                   "招商银行转账"};
    for (Account& a : net_.accounts) {
        if (!a.open) continue;
        // Only a net loss counts as cost: a net of -5000 gives 5000, a net gain gives 0.
        const int64_t charges = -std::min<int64_t>(dayNet_[size_t(a.id)], 0);
        // A moving average in yuan that leans on the past: 100 so far and 200 charged today give
        // 70 + 60 = 130. It is renewed for lapsing accounts too, before they are skipped.
        a.dailyCost = a.dailyCost * 0.7 + double(charges) / 100 * 0.3;
        // Lapsing accounts are funded once, below their warning amount, and then run down.
        if (a.lapsing && day != first_) continue;
        const int64_t projected = a.balanceCents + dayNet_[size_t(a.id)];
        // Three days of cost, but at least 200 yuan. With a warning amount of 500 and a daily cost
        // of 100 the reserve is 300, and the account is topped up once it would fall below 800.
        const int64_t reserve = std::max<int64_t>(cents(a.dailyCost * 3), 20000);
        const int64_t floor = cents(a.watch) + reserve;
        if (projected >= floor) continue;
        // Normally aims at eight days of cost plus the reserve above the warning amount, 500 + 800
        // + 300 = 1600 in the same case, so that an account is not topped up every day.
        const int64_t target = a.lapsing ? cents(a.watch / 2) : cents(a.watch + a.dailyCost * 8) + reserve;
        // Rounds up to whole hundreds of yuan, with 100 as the least: a gap of 23456 cents plus
        // 9999 is 33455, which is cut to 30000.
        const int64_t amount = std::max<int64_t>((target - projected + 9999) / 10000 * 10000, 10000);
        const Site& s = siteOf(a.site);
        const int64_t stamp = randomTime(day, 9, 11);
        // Accounts of the centers get a plain 充值 booked by the clerk of the center that holds the
        // account; the choice among several ways to pay is only for trading sites.
        if (s.kind != SiteKind::Site && s.kind != SiteKind::SecondSite) {
            Detail& d = add(a.id, "充值", stamp, amount);
            d.guid = details_->newBracedGuid();
            d.booker = net_.clerk(a.center).id;
            d.remark = random_.pick(banks);
            ageMarks(d, day);
            continue;
        }
        // One draw split into shares: 60% 存款, 20% 支付宝充值, 10% 中心代存款, 5% 银联充值 and 5% 财付通充值.
        const double u = random_.unit();
        if (u < 0.6) {
            Detail& d = add(a.id, "存款", stamp, amount);
            d.remark = random_.pick(banks);
            d.booker = net_.clerk(a.site).id;
            d.state = Detail::State::ConfirmedLater;
            d.confirmer = net_.clerk(a.center).id;
            ageMarks(d, day);
        } else if (u < 0.8) {
            recharge(a.id, "支付宝充值", stamp, amount, true);
        } else if (u < 0.9) {
            Detail& d = add(a.id, "中心代存款", stamp, amount);
            d.booker = net_.clerk(a.center).id;
            d.confirmer = d.booker;
            d.remark = "中心代存款";
            ageMarks(d, day);
        } else if (u < 0.95) {
            recharge(a.id, "银联充值", stamp, amount, true);
        } else {
            recharge(a.id, "财付通充值", stamp, amount, true);
        }
    }
}

// Leaves open items on the last day for the confirmation lists. It runs after topUps(), so the one
// paid recharge it adds does not make a top-up smaller.
void Generator::pendingToday(int64_t day) {
    for (int siteId : activeSites_) {
        const int account = mainAccount(siteId);
        if (account < 0) continue;
        const bool login = loginSites_.count(siteId) != 0;
        // A login's site is sure to have an open deposit, and an open 支付宝充值 further down, as long
        // as it has an account; other sites get them by chance.
        if (login || random_.chance(0.15)) {
            Detail& d = add(account, "存款", randomTime(day, 9, 17), random_.between(5, 30) * 10000);
            d.remark = "银行存款待确认";
            d.booker = net_.clerk(siteId).id;
            d.state = Detail::State::Pending;
        }
        if (login || random_.chance(0.05))
            recharge(account, "支付宝充值", randomTime(day, 9, 17), random_.between(2, 20) * 10000, false);
        if (random_.chance(0.03))
            recharge(account, "财付通充值", randomTime(day, 9, 17), random_.between(2, 20) * 10000, false);
        if (random_.chance(0.02))
            recharge(account, "银联充值", randomTime(day, 9, 17), random_.between(2, 20) * 10000, false);
    }
    // A second-level finance center's own recharge at its superior, shown with its sites' ones.
    for (int id : net_.ofKind(SiteKind::SecondFinance)) {
        // Goes to recharge() unchecked, so each second-level finance center needs an account at
        // its twoFinance.
        const int account = net_.account(siteOf(id).twoFinance, siteOf(id).name);
        recharge(account, "财付通充值", randomTime(day, 9, 12), 500000, false);
        recharge(account, "财付通充值", randomTime(day, 13, 17), 300000, true);
    }
    // Goods payments waiting for the other system.
    const Employee& clerk = net_.clerk(activeSites_.front());
    const Site& s = siteOf(activeSites_.front());
    // Three unconfirmed rows of 200, 400 and 600 yuan. They are written straight to
    // TAB_BALANCE_DETAIL1 and not through dayRows_, so no balance moves.
    for (int i = 0; i < 3; ++i) {
        const int64_t stamp = randomTime(day, 9, 17);
        staging_->text("GUID", details_->newGuid())
            .text("BALANCE_DATE", Calendar::dateTime(stamp))
            .text("BALANCE_TYPE", "存款")
            .text("REMARK", "货款")
            .text("BILL_CODE", orderNumber(stamp))
            .real("BALANCE_CUR_MONEY", 200.0 * (i + 1))
            .real("BALANCE_CONFIRM_MONEY", 200.0 * (i + 1))
            .text("FINANCE_DATE", Calendar::dateTime(stamp))
            .text("SOURCE_TYPE", "用户")
            .text("CENTER_NAME", s.finance)
            .text("SITE_NAME", s.name)
            .integer("BL_CONFIRM", 0)
            .text("BALANCE_MAN", clerk.name)
            .text("BALANCE_MAN_CODE", clerk.code)
            .text("BALANCE_SITE", s.name)
            .text("OPERATA_DATE", Calendar::dateTime(stamp));
        staging_->insert();
    }
}

// The steps only collect rows, and balances change in writeDay() at the end, so each step sees the
// accounts as the day before left them. waybills() must come first and topUps() after everything
// that charges an account.
void Generator::generateDay(int64_t day) {
    dayRows_.clear();
    waybills(day);
    audits(day);
    siteCharges(day);
    centerCharges(day);
    transfers(day);
    centerTransfers(day);
    topUps(day);
    if (day == today_) pendingToday(day);
    // The steps add rows in no order of time, but the running order of an account has to follow
    // it. On equal times seq decides, which keeps the rows of one transfer as bookTransfer() added
    // them.
    std::stable_sort(dayRows_.begin(), dayRows_.end(), [](const Detail& a, const Detail& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.seq < b.seq;
    });
    int y, m, dom;
    Calendar::split(day, y, m, dom);
    if (dom == 1) {
        // The monthly snapshot at 08:59:59 sees the details booked before it.
        const int64_t snapshot = dayStart(day) + 9 * kHour - 1;
        const auto split =
            std::find_if(dayRows_.begin(), dayRows_.end(), [snapshot](const Detail& d) { return d.stamp > snapshot; });
        // The rows are sorted, so everything from split on is later than the snapshot. These rows
        // are moved aside before the emptied places are erased; if split is the end, rest is
        // simply empty.
        std::vector<Detail> rest(std::make_move_iterator(split), std::make_move_iterator(dayRows_.end()));
        dayRows_.erase(split, dayRows_.end());
        details_->writeDay(dayRows_);
        // Has to stand between the two writeDay() calls, because it takes the balances as they are
        // at that moment.
        bstore::takeSnapshotOfCurrentBalances(db_, Calendar::dateTime(snapshot));
        dayRows_ = std::move(rest);
    }
    details_->writeDay(dayRows_);
}

// The customers the waybills name: a hundred codes for each trading site (the codes the waybills
// carry), each with one company name, and every waybill renamed after its code's customer. The
// names come from a stream of their own, so everything else is as it would be without them.
void Generator::writeCustomers() {
    NameGenerator names(random_.fork(12));
    TableWriter w(db_, "TAB_CUSTOMER", {"CUSTOMER_CODE", "CUSTOMER_NAME", "OWNER_SITE"});
    std::set<std::string> seen;
    for (int id : activeSites_) {
        const Site& s = siteOf(id);
        // Must cover the range 100 to 199 from which waybills() draws the end of its customer
        // codes.
        for (int i = 100; i < 200; ++i) {
            std::string name;
            // insert() tells whether the name is new; one that came up before is drawn again, so
            // no two customers share a name.
            do {
                name = names.company(s.name.substr(0, 6));
            } while (!seen.insert(name).second);
            w.text("CUSTOMER_CODE", s.code + std::to_string(i)).text("CUSTOMER_NAME", name).text("OWNER_SITE", s.name);
            w.insert();
        }
    }
    note(w.skipped());
    // The closing condition protects waybills whose code has no customer: without it the subquery
    // would yield NULL for them and wipe out their name.
    for (const char* table : {"TAB_BILL", "TAB_BILL_DEL"})
        Statement::exec(db_, std::string("update ") + table +
                                 " set CUSTOMER_NAME = (select c.CUSTOMER_NAME from TAB_CUSTOMER c where"
                                 " c.CUSTOMER_CODE = " +
                                 table +
                                 ".CUSTOMER_CODE) where CUSTOMER_CODE in"
                                 " (select CUSTOMER_CODE from TAB_CUSTOMER)");
}

void Generator::finish() {
    writeCustomers();
    for (const Site& s : net_.sites) {
        if (!s.removed) continue;
        // Only the TAB_SITE row goes; rows in other tables that carry the site's name stay.
        Statement drop(db_, "delete from TAB_SITE where SITE_NAME=?1");
        drop.bindText(1, s.name);
        drop.step();
    }
    // Saves the last order number given to a queued row, or 0 if no row was queued.
    Statement sequence(db_, "update ORA_SEQUENCES set VALUE=?1 where NAME='TRANSFER_ORDER'");
    sequence.bindInt(1, transferOrder_);
    sequence.step();
}

// The order follows from what each step reads: lists taken from the network, then the logins, then
// the tables that depend on them, the writers, the days, and last the clean-up and the statistics.
Result Generator::run() {
    checkEmpty();
    // The network draws from a stream of its own, so what Network::build() uses up does not shift
    // the draws for the business days.
    net_ = Network::build(options_.sites, today_, random_.fork(2), names_);
    random_ = random_.fork(3);
    plainSites_ = net_.ofKind(SiteKind::Site);
    secondSites_ = net_.ofKind(SiteKind::SecondSite);
    centers_ = net_.ofKind(SiteKind::Distribution);
    for (size_t i = 0; i < centers_.size(); ++i) centerIndex_[centers_[i]] = int(i);
    for (const Site& s : net_.sites) {
        if (s.kind != SiteKind::Site && s.kind != SiteKind::SecondSite) continue;
        activeSites_.push_back(s.id);
        // A second-level site takes the superior of its parent site, so it is southern exactly
        // when its parent is.
        const Site& up = s.kind == SiteKind::Site ? s : siteOf(s.parent);
        if (up.superior == "divido") southern_.insert(s.id);
    }
    // Both vectors are indexed by id without a check, so they need one entry for every site and
    // every account.
    recentBills_.assign(net_.sites.size(), {});
    dayNet_.assign(net_.accounts.size(), 0);

    chooseLogins();
    writeReference();
    writeSites();
    writeEmployees();
    writeAccounts();
    prepareDayWriters();
    details_ = std::make_unique<DetailWriter>(store_, net_, random_.fork(4));
    {
        // Secondary indexes are cheaper to build once than to keep up row by row. The unique
        // ones stay, as inserts rely on them, except the running-number index: the bulk booking
        // computes the numbers, and building the index at the end checks them once more.
        std::vector<std::string> deferred;
        // Names and SQL are read to the end before the first drop, because SQLite refuses to drop
        // an index while a query is still running. An index without SQL belongs to a PRIMARY KEY
        // or UNIQUE constraint and cannot be dropped at all.
        Statement list(db_,
                       "select name, sql from sqlite_master where type = 'index' and sql is not null and "
                       "(sql not like 'CREATE UNIQUE%' or name = 'TAB_BALANCE_DETAIL_ORDER') and tbl_name in "
                       "('TAB_BALANCE_DETAIL', 'TAB_BALANCE_SUM', "
                       "'TAB_BALANCE_SITEDAY_MONEY', 'TAB_SCAN_COME', 'TAB_ACCOUNT_LIST', 'TAB_BILL', 'TAB_BILL_L') "
                       "order by name");
        std::vector<std::string> names;
        while (list.step()) {
            names.push_back(list.columnText(0));
            deferred.push_back(list.columnText(1));
        }
        for (const std::string& name : names) Statement::exec(db_, "DROP INDEX \"" + name + "\"");
        // Oldest day first, because balances, average costs, remembered waybills and audit windows
        // all carry over into the next day.
        for (int64_t day = first_; day <= today_; ++day) generateDay(day);
        // Rebuilt from the saved text within the same transaction, so if this fails the rollback
        // brings the dropped indexes back too.
        for (const std::string& sql : deferred) Statement::exec(db_, sql);
    }
    finish();
    // The planner's statistics of the network just made (bounded: a sample of each index).
    Statement::exec(db_, "PRAGMA analysis_limit = 1000");
    Statement::exec(db_, "ANALYZE");

    result_.password = password_;
    result_.details = details_->written();
    result_.skippedColumns.assign(skipped_.begin(), skipped_.end());
    // A member is not moved by a plain return, so the move is spelled out; it leaves result_ empty
    // for any later call.
    return std::move(result_);
}

// Generation writes one new file in one transaction: the rollback journal stays in memory and
// nothing is synced until the end; the caller's settings come back afterwards.
class FastWrites {
public:
    // Reads the old values before changing them. It has to be made outside a transaction, since
    // SQLite does not switch the journal mode or the synchronous level inside one.
    explicit FastWrites(sqlite3* db) : db_(db) {
        journal_ = pragma("journal_mode");
        synchronous_ = pragma("synchronous");
        threads_ = pragma("threads");
        cache_ = pragma("cache_size");
        Statement::exec(db_, "PRAGMA journal_mode=MEMORY");
        Statement::exec(db_, "PRAGMA synchronous=OFF");
        // A negative size counts KiB: 262144 of them are 256 MiB.
        Statement::exec(db_, "PRAGMA cache_size=-262144");
        Statement::exec(db_, "PRAGMA temp_store=MEMORY");
        // Helper threads for sorting when the deferred indexes are built.
        Statement::exec(db_, "PRAGMA threads=4");
    }
    // May run while an exception is on its way out, when a second one would end the program, so a
    // failure to restore a setting is dropped.
    ~FastWrites() {
        try {
            Statement::exec(db_, "PRAGMA cache_size=" + cache_);
            Statement::exec(db_, "PRAGMA threads=" + threads_);
            Statement::exec(db_, "PRAGMA journal_mode=" + journal_);
            Statement::exec(db_, "PRAGMA synchronous=" + synchronous_);
        } catch (...) {}
    }

private:
    std::string pragma(const char* name) {
        Statement s(db_, std::string("PRAGMA ") + name);
        s.step();
        return s.columnText(0);
    }
    sqlite3* db_;
    std::string journal_;
    std::string synchronous_;
    std::string threads_;
    std::string cache_;
};

}  // namespace

Result generate(bstore::Database& store, const Options& options) {
    sqlite3* db = store.handle();
    // Comes before FastWrites so that a missing handle or a bad option throws before any setting
    // is changed.
    Generator generator(store, options);
    // Lives outside the try block, so its destructor puts the settings back only after COMMIT or
    // ROLLBACK has ended the transaction.
    FastWrites fast(db);
    // IMMEDIATE asks for the write lock at once, so a database locked by another writer fails here
    // and not halfway through the run.
    Statement::exec(db, "BEGIN IMMEDIATE");
    try {
        Result result = generator.run();
        // A failing COMMIT lands in the handler below like any other error and is rolled back.
        Statement::exec(db, "COMMIT");
        return result;
    } catch (...) {
        // The plain C call reports a failure by its return code instead of throwing, so a failed
        // rollback cannot take the place of the error being passed on.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace demo
