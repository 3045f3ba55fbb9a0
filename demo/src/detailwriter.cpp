#include "detailwriter.h"

#include "calendar.h"

#include <stdexcept>

namespace demo {
namespace {

const std::vector<std::string_view> kColumns = {
    "GUID",         "BALANCE_DATE",     "BALANCE_TYPE",  "REMARK",         "BILL_CODE",           "BALANCE_CUR_MONEY",
    "BALANCE_CONFIRM_MONEY", "FINANCE_DATE", "OPERATA_DATE", "SOURCE_TYPE", "CENTER_NAME",         "SITE_NAME",
    "BL_CONFIRM",   "RELATIVE_SITE",    "BALANCE_MAN",   "BALANCE_MAN_CODE", "BALANCE_SITE",       "COMPUTER_ID",
    "CONFIRM_SITE", "CONFIRM_MAN",      "CONFIRM_MAN_CODE", "CONFIRM_COMPUTER_ID", "BL_CENTER",    "CENTER_MAN",
    "CENTER_DATE",  "BL_SITE",          "SITE_MAN",      "SITE_DATE",      "BALANCE_ORDER",       "BALANCE_PRE_CONFIRM_MONEY"};

enum Col {
    kGuid, kDate, kType, kRemark, kBill, kCur, kConfirmMoney, kFinance, kOperata, kSource, kCenter, kSite,
    kConfirm, kRelative, kMan, kManCode, kBookSite, kComputer, kConfirmSite, kConfirmMan, kConfirmManCode,
    kConfirmComputer, kBlCenter, kCenterMan, kCenterDate, kBlSite, kSiteMan, kSiteDate
};

const char kHex[] = "0123456789ABCDEF";

} // namespace

DetailWriter::DetailWriter(sqlite3* db, Network& network, Random random)
    : network_(network)
    , random_(random)
    , insert_(db, "TAB_BALANCE_DETAIL", kColumns,
              {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY", "CENTER_NAME",
               "SITE_NAME", "BL_CONFIRM"})
    , confirm_(db, "update TAB_BALANCE_DETAIL set BL_CONFIRM=1, CONFIRM_SITE=coalesce(?2, CONFIRM_SITE), "
                   "CONFIRM_MAN=coalesce(?3, CONFIRM_MAN), CONFIRM_MAN_CODE=coalesce(?4, CONFIRM_MAN_CODE), "
                   "CONFIRM_COMPUTER_ID=coalesce(?5, CONFIRM_COMPUTER_ID) where GUID=?1")
{
}

std::string DetailWriter::newGuid()
{
    // The leading digits count up, so keys arrive in index order; the rest is random. The first
    // ten digits alone stay unique: the payment gateway's short order number.
    std::string guid(32, '0');
    uint64_t n = ++counter_;
    for (int i = 9; i >= 0; --i, n >>= 4)
        guid[size_t(i)] = kHex[n & 15];
    uint64_t r = random_.next();
    for (int i = 10; i < 26; ++i, r >>= 4)
        guid[size_t(i)] = kHex[r & 15];
    r = random_.next();
    for (int i = 26; i < 32; ++i, r >>= 4)
        guid[size_t(i)] = kHex[r & 15];
    return guid;
}

std::string DetailWriter::newBracedGuid()
{
    const std::string g = newGuid();
    return "{" + g.substr(0, 8) + "-" + g.substr(8, 4) + "-" + g.substr(12, 4) + "-" + g.substr(16, 4) + "-"
           + g.substr(20, 12) + "}";
}

void DetailWriter::write(Detail& d)
{
    if (d.account < 0)
        throw std::logic_error("demo data: a detail without an account");
    Account& account = network_.accounts[size_t(d.account)];
    if (!account.open)
        throw std::logic_error("demo data: a detail on a disabled account");
    const Site& center = network_.sites[size_t(account.center)];
    const Site& site = network_.sites[size_t(account.site)];
    const Employee& booker = network_.employees[size_t(d.booker >= 0 ? d.booker : center.staff.front())];
    const Site& bookSite = network_.sites[size_t(booker.site)];
    if (d.guid.empty())
        d.guid = newGuid();
    const double money = double(d.cents) / 100.0;
    const std::string date = Calendar::dateTime(d.stamp);

    insert_.text(kGuid, d.guid)
        .text(kDate, date)
        .text(kType, d.type)
        .text(kRemark, d.remark)
        .real(kCur, money)
        .real(kConfirmMoney, money)
        .text(kFinance, d.financeStamp >= 0 ? Calendar::dateTime(d.financeStamp) : date)
        .text(kOperata, d.billStamp >= 0 ? Calendar::dateTime(d.billStamp) : date)
        .text(kSource, d.system ? "系统" : "用户")
        .text(kCenter, center.name)
        .text(kSite, site.name)
        .integer(kConfirm, d.state == Detail::State::Confirmed ? 1 : 0)
        .text(kMan, booker.name)
        .text(kManCode, booker.code)
        .text(kBookSite, bookSite.name)
        .text(kComputer, booker.computer);
    if (!d.bill.empty())
        insert_.text(kBill, d.bill);
    if (d.relative >= 0)
        insert_.text(kRelative, network_.sites[size_t(d.relative)].name);
    const Employee* confirmer = d.confirmer >= 0 ? &network_.employees[size_t(d.confirmer)] : nullptr;
    if (confirmer && d.state == Detail::State::Confirmed) {
        insert_.text(kConfirmSite, network_.sites[size_t(confirmer->site)].name)
            .text(kConfirmMan, confirmer->name)
            .text(kConfirmManCode, confirmer->code)
            .text(kConfirmComputer, confirmer->computer);
    }
    const std::string auditDate = Calendar::dateTime(d.stamp + 86400 + 3600);
    insert_.integer(kBlCenter, d.centerAudit ? 1 : 0).integer(kBlSite, d.siteAudit ? 1 : 0);
    if (d.centerAudit) {
        const Employee& auditor = network_.clerk(center.id);
        insert_.text(kCenterMan, auditor.name).text(kCenterDate, auditDate);
    }
    if (d.siteAudit) {
        const Employee& auditor = network_.clerk(site.id);
        insert_.text(kSiteMan, auditor.name).text(kSiteDate, auditDate);
    }
    insert_.insert();
    ++written_;

    if (d.state == Detail::State::ConfirmedLater) {
        // Without a confirmer this is a payment marked paid: only the flag changes.
        confirm_.bindText(1, d.guid);
        if (confirmer) {
            confirm_.bindText(2, network_.sites[size_t(confirmer->site)].name);
            confirm_.bindText(3, confirmer->name);
            confirm_.bindText(4, confirmer->code);
            confirm_.bindText(5, confirmer->computer);
        }
        confirm_.step();
        confirm_.reset();
    }
    if (d.state != Detail::State::Pending)
        account.balanceCents += d.cents;
}

} // namespace demo
