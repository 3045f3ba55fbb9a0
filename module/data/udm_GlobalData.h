#pragma once
// The host's shared lookup data sets, the module's copies of some of them, and the three
// further host connections. Created once when the library loads; needs the host's main form.
// A data source field ("ds_…") names the data set a lookup box lists from.

#include <QObject>

namespace remote {
class RemoteServer;
}
namespace platform {
class ClientDataSet;
using remote::RemoteServer;
}  // namespace platform

class Tdm_GlobalData : public QObject {
    Q_OBJECT
public:
    // Reads the host's global data sets and values; a missing data set raises.
    explicit Tdm_GlobalData(QObject* parent = nullptr);
    ~Tdm_GlobalData() override;

    platform::ClientDataSet* site = nullptr;
    platform::ClientDataSet* ds_site = nullptr;
    platform::ClientDataSet* BalanceType = nullptr;
    platform::ClientDataSet* ds_BalanceType = nullptr;
    platform::ClientDataSet* AllSite = nullptr;
    platform::ClientDataSet* ds_AllSite = nullptr;
    platform::ClientDataSet* loginSiteOwner = nullptr;
    platform::ClientDataSet* ds_loginSiteOwner = nullptr;
    platform::ClientDataSet* UserSite = nullptr;  // own copy
    platform::ClientDataSet* ds_UserSite = nullptr;
    platform::ClientDataSet* dsEmpOwner = nullptr;
    platform::ClientDataSet* cdsEmpOwner = nullptr;  // own copy
    platform::ClientDataSet* cdsSiteAccount = nullptr;
    platform::ClientDataSet* ds_SiteAccount = nullptr;
    platform::ClientDataSet* cdsDestination = nullptr;  // own copy
    platform::ClientDataSet* dsDestination = nullptr;
    platform::RemoteServer* AccountServer = nullptr;
    platform::RemoteServer* BillServer = nullptr;
    platform::RemoteServer* ReportServer = nullptr;
};

extern Tdm_GlobalData* dm_GlobalData;
