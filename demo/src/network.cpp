/*
 * Generates the demo's organisation in memory, from the headquarters down to second-level sites,
 * then gives it accounts and staff. build() works strictly top-down, because each level copies
 * names, area and finance center from a level that already exists. Ids double as positions in the
 * sites, accounts and employees vectors, so entries may be appended but not erased or reordered.
 * Two private maps index sites by name and open accounts by center and site; the lookups and
 * chain() read them afterwards.
 */
#include "network.h"

#include "calendar.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace demo {
namespace {

const std::vector<std::string> kAreas = {"华东片区", "华南片区", "华北片区", "华中片区",
                                         "西南片区", "西北片区", "东北片区"};
const std::vector<std::string> kRanges = {"一区", "二区", "三区", "四区"};

int clampInt(int value, int lo, int hi) {
    return std::max(lo, std::min(hi, value));
}

// Eleven digits: a 1, a digit from 3 to 9, then nine free ones.
std::string phone(Random& random) {
    std::string text = "1" + std::to_string(random.between(3, 9));
    for (int i = 0; i < 9; ++i) text += char('0' + random.between(0, 9));
    return text;
}

}  // namespace

// The id is the index the site is about to take, which is why site(name) can use the mapped id as
// a subscript. A repeated name throws before sites changes. The name is copied into the map first,
// because the push_back moves s away.
int Network::add(Site s) {
    s.id = int(sites.size());
    if (!byName_.emplace(s.name, s.id).second) throw std::logic_error("demo data: site name used twice: " + s.name);
    sites.push_back(std::move(s));
    return sites.back().id;
}

// Appends the account and makes it the open one for this center and site. The map assignment
// replaces an earlier entry for the same pair, so callers must not open a second account over one
// still in use. About 15% get judgeWatch off and 5% get notice on.
int Network::open(int center, int siteId, Random& random, double watch, double close, double dailyCost) {
    Account a;
    a.id = int(accounts.size());
    a.center = center;
    a.site = siteId;
    a.watch = watch;
    a.close = close;
    a.dailyCost = dailyCost;
    a.judgeWatch = !random.chance(0.15);
    a.notice = random.chance(0.05);
    accounts.push_back(a);
    openAccount_[{center, siteId}] = a.id;
    return a.id;
}

int Network::account(int center, int siteId) const {
    const auto found = openAccount_.find({center, siteId});
    return found == openAccount_.end() ? -1 : found->second;
}

// Returns -1 both for an unknown name and for two known sites without an open account between
// them.
int Network::account(const std::string& center, const std::string& siteName) const {
    const auto c = byName_.find(center);
    const auto s = byName_.find(siteName);
    if (c == byName_.end() || s == byName_.end()) return -1;
    return account(c->second, s->second);
}

std::vector<int> Network::ofKind(SiteKind kind) const {
    std::vector<int> ids;
    for (const Site& s : sites)
        if (s.kind == kind) ids.push_back(s.id);
    return ids;
}

// Resolves the levels by type. A first-level center or the headquarters fills both levels with
// itself; a second-level center takes its first level from twoFinance. Other sites go through
// their finance center: one settling with "voziva" yields second "voziva" and first "上海", while
// one settling directly with "上海" gets "上海" for both. An unknown name returns three empty strings.
FinanceChain Network::chain(const std::string& name) const {
    FinanceChain c;
    if (!hasSite(name)) return c;
    const Site& s = site(name);
    c.site = s.name;
    if (s.type == "财务中心") {
        c.second = c.first = s.name;
    } else if (s.type == "二级财务中心") {
        c.second = s.name;
        c.first = s.twoFinance;
    } else if (hasSite(s.finance)) {
        const Site& p = site(s.finance);
        c.second = p.name;
        c.first = p.type == "二级财务中心" ? p.twoFinance : p.name;
    }
    return c;
}

Network Network::build(int siteCount, int64_t today, Random random, NameGenerator& names) {
    Network n;
    n.areas = kAreas;
    n.ranges = kRanges;
    // Done before the first place() call, since add() throws if a generated name equals a fixed
    // one.
    for (const char* fixed : {"revu", "raruvu", "上海", "voziva", "divido", "直营财务中心"}) names.reserve(fixed);

    auto person = [&](Site& s) {
        s.principal = names.person();
        s.phone = phone(random);
    };
    int code = 100000;
    auto nextCode = [&]() { return std::to_string(++code); };

    Site hq;
    hq.kind = SiteKind::Headquarters;
    hq.name = "revu";
    hq.code = nextCode();
    hq.type = "财务中心";
    hq.finance = hq.twoFinance = "revu";
    hq.fullName = "总部结算中心";
    hq.area = kAreas[0];
    hq.range = kRanges[0];
    hq.openedDaysAgo = 900;
    person(hq);
    const int hqId = n.add(hq);

    // First-level finance centers; the named ones carry the roles the forms give them.
    const int firstCount = clampInt(siteCount / 250, 3, 12);
    // The lower clamp of 3 matters: the second-level loop reads first[1] and first[2]
    // unconditionally. A siteCount of 1,000 gives 4 centers; 100 gives 0, raised to 3.
    std::vector<int> first;
    for (int i = 0; i < firstCount; ++i) {
        Site s;
        s.kind = SiteKind::FirstFinance;
        s.name = i == 0 ? "直营财务中心" : i == 1 ? "raruvu" : i == 2 ? "上海" : names.place() + "财务中心";
        s.code = nextCode();
        s.type = "财务中心";
        s.superior = "revu";
        s.finance = s.twoFinance = s.name;
        s.fullName = s.name + "结算有限公司";
        s.area = kAreas[size_t(i) % kAreas.size()];
        s.range = kRanges[size_t(i) % kRanges.size()];
        s.openedDaysAgo = int(random.between(500, 900));
        person(s);
        first.push_back(n.add(s));
    }

    // Second-level finance centers: "voziva" under 上海, one under raruvu, the rest spread.
    const int secondCount = clampInt(siteCount / 250, 2, 12);
    std::vector<int> second;
    for (int i = 0; i < secondCount; ++i) {
        const int parent = i == 0 ? first[2] : i == 1 ? first[1] : first[size_t(random.between(0, firstCount - 1))];
        // This reference points into n.sites, and add() may reallocate that vector, so everything
        // needed from p has to be read before the add() at the end of the loop body. The later
        // loops holding references follow the same rule.
        const Site& p = n.sites[size_t(parent)];
        Site s;
        s.kind = SiteKind::SecondFinance;
        s.name = i == 0 ? "voziva" : names.place() + "财务分中心";
        s.code = nextCode();
        s.type = "二级财务中心";
        s.superior = p.name;
        // A second-level center names itself as finance and its first-level parent as twoFinance;
        // chain() depends on that difference.
        s.finance = s.name;
        s.twoFinance = p.name;
        s.fullName = s.name + "结算分公司";
        s.area = p.area;
        s.range = p.range;
        s.parent = parent;
        s.openedDaysAgo = int(random.between(300, 700));
        person(s);
        second.push_back(n.add(s));
    }

    // Distribution centers, each settling with one finance center; "divido" is the southern one
    // whose sites transfer without a waybill.
    // First and second levels interleaved, so even a small network has sites under both kinds.
    std::vector<int> finance;
    // Three first-level and two second-level centers come out as first 0, second 0, first 1,
    // second 1, first 2. The distribution centers below take them in turn, so even the minimum of
    // three covers both levels.
    for (size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size()) finance.push_back(first[i]);
        if (i < second.size()) finance.push_back(second[i]);
    }
    const int centerCount = clampInt(siteCount / 20, 3, 200);
    std::vector<int> centers;
    for (int i = 0; i < centerCount; ++i) {
        const Site& f = n.sites[size_t(finance[size_t(i) % finance.size()])];
        Site s;
        s.kind = SiteKind::Distribution;
        s.name = i == 0 ? "divido" : names.place() + "转运中心";
        s.code = nextCode();
        s.type = "中心";
        s.superior = f.name;
        s.finance = s.twoFinance = f.name;
        s.fullName = s.name + "分拨有限公司";
        s.area = i == 0 ? "华南片区" : kAreas[size_t(random.between(0, int64_t(kAreas.size()) - 1))];
        s.range = f.range;
        s.parent = f.id;
        s.openedDaysAgo = int(random.between(200, 700));
        person(s);
        centers.push_back(n.add(s));
    }

    // Sites under the distribution centers, then second-level sites under sites.
    const int secondSites = std::max(2, siteCount * 15 / 100);
    // siteCount covers only these two groups; finance and distribution centers come on top. For
    // 1,000 that is 150 second-level and 850 plain sites, and each group has at least 2, so the
    // random parent picks have something to choose from.
    const int plainSites = std::max(2, siteCount - secondSites);
    std::vector<int> plain;
    for (int i = 0; i < plainSites; ++i) {
        // The first sites go one to each center, so no center stays empty as long as there are at
        // least as many plain sites as centers; the rest are spread at random.
        const int parent = i < centerCount ? centers[size_t(i)] : centers[size_t(random.between(0, centerCount - 1))];
        const Site& d = n.sites[size_t(parent)];
        Site s;
        s.kind = SiteKind::Site;
        s.name = names.place();
        s.code = nextCode();
        s.type = "网点";
        s.typeKind = random.chance(0.7) ? "加盟部" : "营业部";
        s.superior = d.name;
        s.finance = s.twoFinance = d.finance;
        s.fullName = names.company(s.name);
        s.area = d.area;
        s.range = d.range;
        s.parent = parent;
        s.exchange = random.chance(0.3);
        s.openedDaysAgo = int(random.between(60, 600));
        person(s);
        plain.push_back(n.add(s));
    }
    for (int i = 0; i < secondSites; ++i) {
        const int parent = plain[size_t(random.between(0, plainSites - 1))];
        const Site p = n.sites[size_t(parent)];
        Site s;
        s.kind = SiteKind::SecondSite;
        s.name = names.place();
        s.code = nextCode();
        s.type = "二级网点";
        s.typeKind = "加盟部";
        s.superior = p.name;
        // Settles with the parent's finance center, not with the parent site itself, which is only
        // its superior.
        s.finance = s.twoFinance = p.finance;
        s.fullName = names.company(s.name);
        s.area = p.area;
        s.range = p.range;
        s.parent = parent;
        s.openedDaysAgo = int(random.between(30, 400));
        person(s);
        n.add(s);
    }
    // A few sites have left the network; one was removed from the site list altogether.
    for (int id : plain) {
        if (random.chance(0.02)) n.sites[size_t(id)].leftNetwork = true;
    }
    // The 2% draw may hit nothing in a small network, so the middle plain site is marked
    // regardless.
    n.sites[size_t(plain[plain.size() / 2])].leftNetwork = true;
    // Only flagged: erasing the entry would shift the ids that accounts, staff and byName_ rely
    // on.
    n.sites[size_t(plain.back())].removed = true;
    n.sites[size_t(plain.back())].leftNetwork = true;

    // Accounts: every site at the center it settles with, centers up their chain, and the first
    // level at the headquarters.
    for (const Site& s : std::vector<Site>(n.sites)) {
        switch (s.kind) {
        case SiteKind::Headquarters:
            break;
        case SiteKind::FirstFinance:
            n.open(hqId, s.id, random, 50000, -20000, 0);
            break;
        case SiteKind::SecondFinance:
            n.open(s.parent, s.id, random, 20000, -10000, 0);
            break;
        case SiteKind::Distribution:
            n.open(n.site(s.finance).id, s.id, random, random.money(30, 80) * 100, -5000, random.money(150, 400));
            break;
        case SiteKind::Site:
        case SiteKind::SecondSite:
            n.open(n.site(s.finance).id, s.id, random, double(random.between(2, 20)) * 100,
                   random.chance(0.5) ? 0.0 : -double(random.between(1, 10)) * 100, 0);
            break;
        }
    }
    // Runs before the disabled accounts are appended, so those keep their own start date and are
    // not marked lapsing.
    for (Account& a : n.accounts) {
        const Site& s = n.sites[size_t(a.site)];
        const int back = std::max(s.openedDaysAgo, 1);
        a.startDate = Calendar::dateTime(today - back, int(random.between(9 * 3600, 17 * 3600)));
        // Besides the random 5%, site ids divisible by 17 lapse, whatever the draw says.
        if ((s.kind == SiteKind::Site || s.kind == SiteKind::SecondSite) && (random.chance(0.05) || a.site % 17 == 0))
            a.lapsing = true;
    }
    // Disabled accounts: sites that once settled with another finance center.
    const size_t disabled = size_t(std::max(1, plainSites / 30));
    // Holds the center and site pairs already used, so the loop stops at the target, 28 for 850
    // plain sites. The attempt limit ends it when too few distinct pairs exist.
    std::set<std::pair<int, int>> closed;
    for (int attempt = 0; closed.size() < disabled && attempt < 1000; ++attempt) {
        const int siteId = plain[size_t(random.between(0, plainSites - 1))];
        const int other = finance[size_t(random.between(0, int64_t(finance.size()) - 1))];
        // The site's current finance center is skipped because open() would overwrite the index
        // entry of its live account, and the erase below would then drop it. That test comes
        // first, so such a pair isn't counted in closed.
        if (other == n.site(n.sites[size_t(siteId)].finance).id || !closed.insert({other, siteId}).second) continue;
        const int id = n.open(other, siteId, random, 500, 0, 0);
        n.accounts[size_t(id)].open = false;
        n.accounts[size_t(id)].startDate = Calendar::dateTime(today - 400, 10 * 3600);
        // The account stays in accounts as history, but leaving the index makes account() return
        // -1 for this pair.
        n.openAccount_.erase({other, siteId});
    }

    // Staff: a finance clerk first, then a few others; centers have more people.
    static const std::vector<std::string> kinds = {"客服", "业务员", "仓管", "经理"};
    // Each site needs at least one employee, since clerk() takes staff.front() without a check.
    // The first one is given type 财务 for that reason.
    for (Site& s : n.sites) {
        const int count = s.kind == SiteKind::Site || s.kind == SiteKind::SecondSite ? 2 : 3;
        for (int i = 0; i < count; ++i) {
            Employee e;
            e.id = int(n.employees.size());
            e.site = s.id;
            // Site code plus position: the headquarters, coded 100001, has staff 1000011 to
            // 1000013.
            e.code = s.code + std::to_string(i + 1);
            e.name = names.person();
            e.type = i == 0 ? "财务" : random.pick(kinds);
            e.userType = "1";
            e.computer = "PC-" + e.code;
            s.staff.push_back(e.id);
            n.employees.push_back(e);
        }
    }
    return n;
}

}  // namespace demo
