/*
 * Turns the demo's details into rows and books them through the store's bulk booking, one run for
 * each non-empty batch. For each detail, writeDay has fill translate its indexes into the
 * network's names and codes, inserts the shared row buffer, and then carries the amount into the
 * account's balance in memory. Because that buffer is reused, fill must leave each column either
 * freshly set or emptied. The identifiers come from a counter combined with the seeded random
 * source, so the order of calls affects them.
 */
#include "detailwriter.h"

#include "calendar.h"

#include <bstore/detailbooking.h>

#include <stdexcept>

namespace demo {
namespace {

// The order must match enum Col below entry for entry: the values are placed by enum index and the
// shape is made from these names. A column added to only one of them would shift values into the
// wrong columns.
const std::vector<std::string_view> kColumns = {"GUID",
                                                "BALANCE_DATE",
                                                "BALANCE_TYPE",
                                                "REMARK",
                                                "BILL_CODE",
                                                "BALANCE_CUR_MONEY",
                                                "BALANCE_CONFIRM_MONEY",
                                                "FINANCE_DATE",
                                                "OPERATA_DATE",
                                                "SOURCE_TYPE",
                                                "CENTER_NAME",
                                                "SITE_NAME",
                                                "BL_CONFIRM",
                                                "RELATIVE_SITE",
                                                "BALANCE_MAN",
                                                "BALANCE_MAN_CODE",
                                                "BALANCE_SITE",
                                                "COMPUTER_ID",
                                                "CONFIRM_SITE",
                                                "CONFIRM_MAN",
                                                "CONFIRM_MAN_CODE",
                                                "CONFIRM_COMPUTER_ID",
                                                "BL_CENTER",
                                                "CENTER_MAN",
                                                "CENTER_DATE",
                                                "BL_SITE",
                                                "SITE_MAN",
                                                "SITE_DATE"};

enum Col {
    kGuid,
    kDate,
    kType,
    kRemark,
    kBill,
    kCur,
    kConfirmMoney,
    kFinance,
    kOperata,
    kSource,
    kCenter,
    kSite,
    kConfirm,
    kRelative,
    kMan,
    kManCode,
    kBookSite,
    kComputer,
    kConfirmSite,
    kConfirmMan,
    kConfirmManCode,
    kConfirmComputer,
    kBlCenter,
    kCenterMan,
    kCenterDate,
    kBlSite,
    kSiteMan,
    kSiteDate
};

// Digits sort before capital letters in ASCII, so fixed-width numbers written with this table sort
// as text in numeric order.
const char kHex[] = "0123456789ABCDEF";

}  // namespace

// Gives the row buffer one slot per column up front, since fill writes by index and never grows
// it.
DetailWriter::DetailWriter(bstore::Database& db, Network& network, Random random)
    : db_(db), network_(network), random_(random), row_(kColumns.size()) {}

std::string DetailWriter::newGuid() {
    // The leading digits count up, so keys arrive in index order; the rest is random. The first
    // ten digits alone stay unique: the payment gateway's short order number.
    std::string guid(32, '0');
    // Counting starts at 1, so the first key begins with 0000000001 and the 255th with 00000000FF.
    // Ten hex digits hold 40 bits; beyond that the prefix would repeat.
    uint64_t n = ++counter_;
    for (int i = 9; i >= 0; --i, n >>= 4) guid[size_t(i)] = kHex[n & 15];
    // Sixteen digits of four bits use up this 64-bit value, so the last six digits need a second
    // draw.
    uint64_t r = random_.next();
    for (int i = 10; i < 26; ++i, r >>= 4) guid[size_t(i)] = kHex[r & 15];
    r = random_.next();
    for (int i = 26; i < 32; ++i, r >>= 4) guid[size_t(i)] = kHex[r & 15];
    return guid;
}

// Cuts a key from newGuid into groups of 8-4-4-4-12 digits, 38 characters with braces and dashes.
// It advances the same counter, so the plain and braced forms never share a prefix within the
// counter's range.
std::string DetailWriter::newBracedGuid() {
    const std::string g = newGuid();
    return "{" + g.substr(0, 8) + "-" + g.substr(8, 4) + "-" + g.substr(12, 4) + "-" + g.substr(16, 4) + "-" +
           g.substr(20, 12) + "}";
}

// Books one batch in the order given. An empty batch returns before a run is opened, and a refused
// row throws before finish is reached. The details are taken by mutable reference because fill
// writes generated keys back into them.
void DetailWriter::writeDay(std::vector<Detail>& details) {
    if (details.empty()) return;
    bstore::DetailBooking run(db_);
    const int shape = run.shape(std::vector<std::string>(kColumns.begin(), kColumns.end()));
    for (Detail& d : details) {
        fill(d);
        // insert returns a message only when it refuses the row; an empty result means it was
        // accepted.
        if (auto refused = run.insert(shape, row_)) throw std::runtime_error("demo data refused: " + *refused);
        ++written_;
        // A pending detail counts as written but does not move the balance. The sum is kept in
        // whole cents, so no rounding builds up over many details.
        if (d.state != Detail::State::Pending) network_.accounts[size_t(d.account)].balanceCents += d.cents;
    }
    run.finish();
}

void DetailWriter::fill(Detail& d) {
    // Has to come before the lookup: cast to size_t, a negative index would become a huge one.
    if (d.account < 0) throw std::logic_error("demo data: a detail without an account");
    const Account& account = network_.accounts[size_t(d.account)];
    if (!account.open) throw std::logic_error("demo data: a detail on a disabled account");
    const Site& center = network_.sites[size_t(account.center)];
    const Site& site = network_.sites[size_t(account.site)];
    // A negative index means "not given". The booker then defaults to the first employee of the
    // account's center, so that center must have staff.
    const Employee& booker = network_.employees[size_t(d.booker >= 0 ? d.booker : center.staff.front())];
    const Site& bookSite = network_.sites[size_t(booker.site)];
    // A key set by the caller is kept; a generated one is stored in the detail, where the caller
    // can read it afterwards.
    if (d.guid.empty()) d.guid = newGuid();
    const double money = double(d.cents) / 100.0;
    const std::string date = Calendar::dateTime(d.stamp);
    // Values are assigned into the previous row's strings: no allocation per value once warm.
    std::vector<bool> set(row_.size(), false);
    // Marks the column as set, which protects it from the clearing loop at the end. Writing to
    // row_ directly would skip the mark and lose the value.
    auto text = [&](int column, std::string_view value) {
        bstore::Value& v = row_[size_t(column)];
        if (auto* s = std::get_if<std::string>(&v))
            s->assign(value);
        else
            v = std::string(value);
        set[size_t(column)] = true;
    };
    auto number = [&](int column, bstore::Value value) {
        row_[size_t(column)] = std::move(value);
        set[size_t(column)] = true;
    };

    text(kGuid, d.guid);
    text(kDate, date);
    text(kType, d.type);
    text(kRemark, d.remark);
    number(kCur, money);
    // Both money columns get the same amount, even for a pending detail; what tells that one apart
    // is the confirm flag.
    number(kConfirmMoney, money);
    // A negative stamp means no separate time was given, and the booking time is used instead. The
    // bill stamp below works the same way.
    text(kFinance, d.financeStamp >= 0 ? Calendar::dateTime(d.financeStamp) : date);
    text(kOperata, d.billStamp >= 0 ? Calendar::dateTime(d.billStamp) : date);
    text(kSource, d.system ? "系统" : "用户");
    text(kCenter, center.name);
    text(kSite, site.name);
    number(kConfirm, int64_t(d.state == Detail::State::Pending ? 0 : 1));
    text(kMan, booker.name);
    text(kManCode, booker.code);
    text(kBookSite, bookSite.name);
    text(kComputer, booker.computer);
    if (!d.bill.empty()) text(kBill, d.bill);
    if (d.relative >= 0) text(kRelative, network_.sites[size_t(d.relative)].name);
    // A later confirmation stamps the confirmer; without one it is a payment marked paid, which
    // changes only the flag.
    const Employee* confirmer = d.confirmer >= 0 ? &network_.employees[size_t(d.confirmer)] : nullptr;
    // A confirmer on a pending detail is ignored, so an unconfirmed row never carries confirmation
    // names.
    if (confirmer && d.state != Detail::State::Pending) {
        text(kConfirmSite, network_.sites[size_t(confirmer->site)].name);
        text(kConfirmMan, confirmer->name);
        text(kConfirmManCode, confirmer->code);
        text(kConfirmComputer, confirmer->computer);
    }
    // Audits are dated one day and one hour after the booking: 10:00 on the 1st becomes 11:00 on
    // the 2nd. The two flags are written as 0 or 1 in each row, the auditor and date only when
    // that side has audited.
    const std::string auditDate = Calendar::dateTime(d.stamp + 86400 + 3600);
    number(kBlCenter, int64_t(d.centerAudit ? 1 : 0));
    number(kBlSite, int64_t(d.siteAudit ? 1 : 0));
    if (d.centerAudit) {
        const Employee& auditor = network_.clerk(center.id);
        text(kCenterMan, auditor.name);
        text(kCenterDate, auditDate);
    }
    if (d.siteAudit) {
        const Employee& auditor = network_.clerk(site.id);
        text(kSiteMan, auditor.name);
        text(kSiteDate, auditDate);
    }
    // Columns not set for this detail still hold the previous row's values. Without this, a bill
    // code or confirmer would leak into the next row.
    for (size_t c = 0; c < row_.size(); ++c)
        if (!set[c]) row_[c] = std::monostate{};
}

}  // namespace demo
