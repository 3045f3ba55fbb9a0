#pragma once
// The host main form of the entry tests: the one stand-in host, and the notifications the
// module's forms send it, as numbers.

#include "standin/standinhost.h"

#include <platform/clientdataset.h>
#include <platform/hostmessage.h>

#include <QDateTime>
#include <QEvent>
#include <QLineEdit>
#include <QMdiArea>

// The stand-in host, with what the entry tests read: the message numbers, in order.
class TestHostForm : public StandInHost {
public:
    QMdiArea* area() const { return mdiArea(); }
    const QList<QObject*>& dataSets() const { return StandInHost::dataSets(); }

    // The data sets the module takes at load.
    void addStandardDataSets() {
        addDataSet("site", {"SITE_NAME", "SITE_CODE"}, {{"网点A", "1001"}});
        addDataSet("BalanceType", {"BALANCE_TYPE"}, {{"存款"}});
        addDataSet("AllSite", {"SITE_NAME", "TYPE"}, {{"网点A", "网点"}, {"中心X", "中心"}});
        addDataSet("loginSiteOwner", {"SITE_NAME"}, {{"网点A"}});
        addDataSet("loginSiteEmployeeOwner", {"EMPLOYEE_CODE"}, {{"E1"}});
        addDataSet("destination", {"SITE_NAME"}, {{"中心X"}});
    }

    QList<int> messages;

protected:
    bool event(QEvent* e) override {
        if (platform::HostMessageEvent::isHostMessage(e)) messages.append(int(e->type()));
        return StandInHost::event(e);
    }
};
