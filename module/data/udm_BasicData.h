#pragma once
// Module-wide scratch data sets and the host's main connection.

#include <QObject>

namespace remote {
class RemoteServer;
}
namespace platform {
class ClientDataSet;
using remote::RemoteServer;
}  // namespace platform

class Tdm_BasicData : public QObject {
    Q_OBJECT
public:
    explicit Tdm_BasicData(QObject* parent = nullptr);
    ~Tdm_BasicData() override;

    // Stores the host's main connection and makes it the server of comm, comm1 and comm2.
    // The same connection again changes nothing.
    void BindHostConnection(platform::RemoteServer* connection);

    platform::RemoteServer* temp = nullptr;  // design-time connection; never opened at run time
    platform::ClientDataSet* comm = nullptr;
    platform::ClientDataSet* comm1 = nullptr;
    platform::ClientDataSet* comm2 = nullptr;
    platform::RemoteServer* HostConnection = nullptr;
};

extern Tdm_BasicData* dm_BasicData;
