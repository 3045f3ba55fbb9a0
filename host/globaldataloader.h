#pragma once
// The global data sets and values a login publishes, read from the server with the host's
// own SQL. Site facts come from TAB_SITE; deployment values from the host's options.

#include <QList>
#include <QMap>
#include <QString>

class QObject;
class HostOptions;

namespace remote {
class RemoteServer;
}
namespace platform {
class ClientDataSet;
using remote::RemoteServer;
}  // namespace platform

struct LoginFacts {
    QString site;
    QString employeeCode;
    QString employeeName;
    QString employeeType;
    QString userType;
};

class GlobalDataLoader {
public:
    // The statement of each global data set for a login site (exposed for the tests).
    static QString sql(const QString& name, const QString& site);
    static QStringList dataSetNames();

    // Opens every global data set on `server` as a child of `owner`. Throws what the server
    // throws, naming the data set.
    static QList<platform::ClientDataSet*> loadDataSets(platform::RemoteServer* server, const QString& site,
                                                        QObject* owner);
    // The global values for the login, from "loginSite" and the options.
    static QMap<QString, QString> values(const LoginFacts& login, platform::ClientDataSet& loginSite,
                                         const HostOptions& options);
};
