#pragma once
#include "namegenerator.h"
#include "random.h"

#include <map>
#include <string>
#include <vector>

namespace demo {

enum class SiteKind { Headquarters, FirstFinance, SecondFinance, Distribution, Site, SecondSite };

struct Site {
    int id = 0;
    SiteKind kind = SiteKind::Site;
    std::string name;
    std::string code;
    std::string type;        // TAB_SITE.TYPE
    std::string typeKind;    // 加盟部 / 营业部 for sites
    std::string superior;    // SUPERIOR_SITE
    std::string finance;     // SUPERIOR_FINANCE_CENTER: the center the site settles with
    std::string twoFinance;  // SUPERIOR_TWO_FINANCE_CENTER
    std::string fullName;
    std::string area;
    std::string range;
    std::string principal;
    std::string phone;
    int parent = -1;
    bool leftNetwork = false;  // BL_NOT_INPUT
    bool exchange = false;     // BL_EXCHANGE
    bool removed = false;      // deleted from TAB_SITE after its details were booked
    int openedDaysAgo = 0;
    std::vector<int> staff;  // employee ids; the first is the site's finance clerk
};

struct Employee {
    int id = 0;
    int site = 0;
    std::string code;
    std::string name;
    std::string type;      // EMPLOYEE_TYPE
    std::string userType;  // USER_TYPE, "2" for the users the forms treat specially
    std::string computer;  // workstation id written into the details they book
};

struct Account {
    int id = 0;
    int center = 0;  // site ids
    int site = 0;
    bool open = true;
    bool judgeWatch = true;
    bool notice = false;
    double watch = 0;
    double close = 0;
    double dailyCost = 0;      // what the demo expects to charge per day, for topping up
    bool lapsing = false;      // stops topping up near the end, so it ends below its closing amount
    int64_t balanceCents = 0;  // mirror of CONFIRM_MONEY as the ledger will compute it
    std::string startDate;
};

// The three names a transfer walks through: the site, its second-level and first-level centers.
struct FinanceChain {
    std::string site;
    std::string second;
    std::string first;
};

// The demo's sites and accounts, before anything is written.
class Network {
public:
    static Network build(int siteCount, int64_t today, Random random, NameGenerator& names);

    std::vector<Site> sites;
    std::vector<Account> accounts;
    std::vector<Employee> employees;
    std::vector<std::string> areas;
    std::vector<std::string> ranges;

    const Employee& clerk(int siteId) const { return employees[size_t(sites[size_t(siteId)].staff.front())]; }
    const Site& site(const std::string& name) const { return sites[size_t(byName_.at(name))]; }
    bool hasSite(const std::string& name) const { return byName_.count(name) != 0; }
    // Open account of `site` at `center`, or -1.
    int account(const std::string& center, const std::string& site) const;
    int account(int center, int site) const;
    FinanceChain chain(const std::string& name) const;

    std::vector<int> ofKind(SiteKind kind) const;

private:
    int add(Site site);
    int open(int center, int site, Random& random, double watch, double close, double dailyCost);

    std::map<std::string, int> byName_;
    std::map<std::pair<int, int>, int> openAccount_;
};

}  // namespace demo
