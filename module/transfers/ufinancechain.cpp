/*
 * Works out a site's two finance centers through lookups by name in the site list. `Of` reads the
 * site's own row and, unless the site is itself a finance center, one more row for the center
 * above it. It climbs no further than that one step.
 */
#include "ufinancechain.h"

#include <platform/clientdataset.h>

namespace {

const QString kType = QStringLiteral("TYPE");
const QString kName = QStringLiteral("SITE_NAME");
const QString kFinance = QStringLiteral("SUPERIOR_FINANCE_CENTER");
const QString kTwoFinance = QStringLiteral("SUPERIOR_TWO_FINANCE_CENTER");

struct SiteRow {
    bool found = false;
    QString type, finance, twoFinance;
};

SiteRow find(const platform::ClientDataSet& sites, const QString& name) {
    SiteRow row;
    if (name.isEmpty()) return row;
    const QVariant type = sites.lookup(kName, {name}, kType);
    // A row with a null type is still a row: look the name itself up to tell.
    if (sites.lookup(kName, {name}, kName).isNull()) return row;
    row.found = true;
    row.type = type.toString();
    row.finance = sites.lookup(kName, {name}, kFinance).toString();
    row.twoFinance = sites.lookup(kName, {name}, kTwoFinance).toString();
    return row;
}

}  // namespace

TFinanceChain TFinanceChain::Of(const platform::ClientDataSet& sites, const QString& siteName) {
    TFinanceChain chain;
    const SiteRow s = find(sites, siteName);
    if (!s.found) return chain;
    chain.site = siteName;
    if (s.type == QStringLiteral("财务中心")) {
        chain.second = siteName;
        chain.first = siteName;
        return chain;
    }
    if (s.type == QStringLiteral("二级财务中心")) {
        chain.second = siteName;
        chain.first = s.twoFinance;
        return chain;
    }
    // An ordinary site under B: if B is a 二级财务中心 whose own first-level center is A, the result is
    // second B and first A; for another type B fills both levels.
    const SiteRow p = find(sites, s.finance);
    if (!p.found) return chain;
    chain.second = s.finance;
    chain.first = p.type == QStringLiteral("二级财务中心") ? p.twoFinance : s.finance;
    return chain;
}
