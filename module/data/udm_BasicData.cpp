/*
 * Creates three general-purpose data sets and points them together at the host's connection. They
 * are children of this object, so Qt deletes them with it; the connection is merely referenced.
 */
#include "udm_BasicData.h"

#include <platform/clientdataset.h>

Tdm_BasicData* dm_BasicData = nullptr;

Tdm_BasicData::Tdm_BasicData(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("dm_BasicData"));
    comm = new platform::ClientDataSet(this);
    comm->setObjectName(QStringLiteral("comm"));
    comm1 = new platform::ClientDataSet(this);
    comm1->setObjectName(QStringLiteral("comm1"));
    comm2 = new platform::ClientDataSet(this);
    comm2->setObjectName(QStringLiteral("comm2"));
}

Tdm_BasicData::~Tdm_BasicData() = default;

void Tdm_BasicData::BindHostConnection(platform::RemoteServer* connection) {
    if (HostConnection == connection) return;
    // Stored first, so that a repeated call with this pointer returns early.
    HostConnection = connection;
    comm->setRemoteServer(connection);
    comm1->setRemoteServer(connection);
    comm2->setRemoteServer(connection);
}
