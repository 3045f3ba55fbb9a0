/*
 * Gathers the host's lookup data sets and prepares the module's own copies. The constructor
 * fetches the shared sets first, because the aliases take their pointers and UserSite is filled
 * from AllSite. The three sets created here belong to this object, while the fetched ones are
 * shared with the host.
 */
#include "udm_GlobalData.h"

#include "uhostcontext.h"

#include <platform/clientdataset.h>

Tdm_GlobalData* dm_GlobalData = nullptr;

Tdm_GlobalData::Tdm_GlobalData(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("dm_GlobalData"));
    UserSite = new platform::ClientDataSet(this);
    UserSite->setObjectName(QStringLiteral("UserSite"));
    cdsEmpOwner = new platform::ClientDataSet(this);
    cdsEmpOwner->setObjectName(QStringLiteral("cdsEmpOwner"));
    cdsDestination = new platform::ClientDataSet(this);
    cdsDestination->setObjectName(QStringLiteral("cdsDestination"));

    site = GetGlobalDataSet(QStringLiteral("site"));
    BalanceType = GetGlobalDataSet(QStringLiteral("BalanceType"));
    AllSite = GetGlobalDataSet(QStringLiteral("AllSite"));
    loginSiteOwner = GetGlobalDataSet(QStringLiteral("loginSiteOwner"));
    cdsSiteAccount = GetGlobalDataSet(QStringLiteral("SiteAccount"));

    ds_site = site;
    ds_BalanceType = BalanceType;
    ds_AllSite = AllSite;
    ds_loginSiteOwner = loginSiteOwner;
    ds_UserSite = UserSite;
    dsEmpOwner = cdsEmpOwner;
    ds_SiteAccount = cdsSiteAccount;
    dsDestination = cdsDestination;

    cdsEmpOwner->setData(GetGlobalDataSet(QStringLiteral("loginSiteEmployeeOwner"))->data());
    cdsDestination->setData(GetGlobalDataSet(QStringLiteral("destination"))->data());

    const QString userSite = GetGlobalValue(QStringLiteral("userSite"));
    if (!userSite.isEmpty()) {
        UserSite->setData(AllSite->data());
        // The value is appended as it stands, so it must already be a complete bracketed list. The
        // filter sits on the copy, which leaves AllSite unfiltered; with an empty value UserSite
        // gets no data here.
        UserSite->setFilter(QStringLiteral("site_name in ") + userSite);
        UserSite->setFiltered(true);
    }
}

Tdm_GlobalData::~Tdm_GlobalData() = default;
