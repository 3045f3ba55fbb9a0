#pragma once
// A site's finance chain: the site, its second-level and its first-level finance center,
// worked out from the site list (SITE_NAME, TYPE, SUPERIOR_FINANCE_CENTER,
// SUPERIOR_TWO_FINANCE_CENTER). A site not in the list has an empty chain; a site whose
// finance center is not in the list has only its own name.

#include "balance_transfers_export.h"

#include <QString>

namespace platform {
class ClientDataSet;
}

struct BALANCE_TRANSFERS_EXPORT TFinanceChain {
    QString site;
    QString second;  // second-level finance center
    QString first;   // first-level finance center

    void Clear() { site.clear(), second.clear(), first.clear(); }
    bool operator==(const TFinanceChain&) const = default;

    // Reads the site list without moving it (its current record stays).
    static TFinanceChain Of(const platform::ClientDataSet& sites, const QString& siteName);
};
