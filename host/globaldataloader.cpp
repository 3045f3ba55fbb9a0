/*
 * Builds the SQL of the data sets a login needs, opens them on the server and gathers the named
 * values that go with them. loadDataSets() walks dataSetNames(), asks sql() for each statement and
 * returns the opened sets in that same order. values() comes afterwards, because it reads the
 * login site's record from the opened "loginSite" set and merges it with the login facts and the
 * host options. The class keeps no state; the login site's name is passed in wherever a statement
 * depends on it.
 */
#include "globaldataloader.h"

#include "hostoptions.h"
#include "usqltext.h"

#include <platform/clientdataset.h>
#include <remote/remoteserver.h>

#include <QObject>
#include <stdexcept>

namespace {

// Every column of TAB_SITE a form reads; the transfer password hash is never sent.
const QString kSiteColumns = QStringLiteral(
    "SITE_NAME, SITE_CODE, SITE_NAME2, TYPE, TYPE_KIND, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER, "
    "SUPERIOR_TWO_FINANCE_CENTER, AREA_NAME, RANGE_NAME, BL_NOT_INPUT, BL_EXCHANGE, MANAGER_PHONE, PRINCIPAL, "
    "ADDRESS, PHONE, REMARK");

// The login site and every site below it along SUPERIOR_SITE. The root's own superior is
// masked so that a site naming itself as its superior cannot loop.
QString ownedSites(const QString& columns, const QString& site) {
    // The walk starts at the login site and adds each site whose SUPERIOR_SITE is a site already
    // found. With B under A and C under B, login site A yields A, B and C. The mask also cuts a
    // longer ring through the root: if A is under B and B under A, the walk gives A, then B, and
    // stops, since A's masked superior no longer matches B.
    return SqlText(u"select ")
        .add(columns)
        .add(u" from TAB_SITE start with SITE_NAME=")
        .text(site)
        .add(u" connect by prior SITE_NAME = (case SITE_NAME when ")
        .text(site)
        .add(u" then '' else SUPERIOR_SITE end)");
}

}  // namespace

// Each name here needs a branch in sql(), and it also becomes the object name of the opened data
// set, so a change of spelling has to be made in both places.
QStringList GlobalDataLoader::dataSetNames() {
    return {QStringLiteral("site"),
            QStringLiteral("AllSite"),
            QStringLiteral("loginSite"),
            QStringLiteral("loginSiteOwner"),
            QStringLiteral("BalanceType"),
            QStringLiteral("SiteAccount"),
            QStringLiteral("loginSiteEmployeeOwner"),
            QStringLiteral("destination"),
            QStringLiteral("area"),
            QStringLiteral("range")};
}

// Names are compared with their exact case, and an unknown name gives an empty string instead of
// an error. The site matters for the login-dependent sets; the others return the same statement
// for every login.
QString GlobalDataLoader::sql(const QString& name, const QString& site) {
    if (name == QLatin1String("site"))
        return QStringLiteral(
            "select SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER from TAB_SITE "
            "order by SITE_CODE");
    if (name == QLatin1String("AllSite"))
        return QStringLiteral("select ") + kSiteColumns + QStringLiteral(" from TAB_SITE order by SITE_CODE");
    if (name == QLatin1String("loginSite"))
        return SqlText(u"select ").add(kSiteColumns).add(u" from TAB_SITE where SITE_NAME=").text(site);
    if (name == QLatin1String("loginSiteOwner")) return ownedSites(kSiteColumns, site);
    if (name == QLatin1String("BalanceType"))
        return QStringLiteral(
            "select BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER from "
            "TAB_BALANCE_TYPE order by SORT_ORDER, BALANCE_TYPE");
    // The three conditions are alternatives on one table, so an account row that meets several of
    // them still comes back once.
    if (name == QLatin1String("SiteAccount"))
        // Merchant keys only of the login site, its owner and the centers it holds accounts at.
        return SqlText(
                   u"select SITE_NAME, PAYMENT_TYPE, ACCOUNT_NAME, VALIDATE_CODE from TAB_SITE_ACCOUNT where "
                   u"SITE_NAME=")
            .text(site)
            .add(u" or SITE_NAME=(select SUPERIOR_SITE from TAB_SITE where SITE_NAME=")
            .text(site)
            .add(u") or SITE_NAME in (select CENTER_NAME from TAB_BALANCE_ACCOUNT where SITE_NAME=")
            .text(site)
            .add(u")");
    // The site walk serves as a subquery of "in", which takes a single column, hence SITE_NAME in
    // place of the full column list.
    if (name == QLatin1String("loginSiteEmployeeOwner"))
        return QStringLiteral(
                   "select EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE from TAB_EMPLOYEE "
                   "where OWNER_SITE in (") +
               ownedSites(QStringLiteral("SITE_NAME"), site) + QStringLiteral(") order by EMPLOYEE_CODE");
    if (name == QLatin1String("destination"))
        return QStringLiteral(
            "select SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, AREA_NAME from TAB_SITE order by SITE_CODE");
    if (name == QLatin1String("area"))
        return QStringLiteral("select distinct AREA_NAME from TAB_SITE where AREA_NAME is not null order by AREA_NAME");
    if (name == QLatin1String("range"))
        return QStringLiteral(
            "select distinct RANGE_NAME from TAB_SITE where RANGE_NAME is not null order by RANGE_NAME");
    return QString();
}

QList<platform::ClientDataSet*> GlobalDataLoader::loadDataSets(platform::RemoteServer* server, const QString& site,
                                                               QObject* owner) {
    QList<platform::ClientDataSet*> sets;
    for (const QString& name : dataSetNames()) {
        // The owner is set at construction, so a set that opens well lives as long as the owner
        // unless someone deletes it or gives it another parent.
        auto* cds = new platform::ClientDataSet(owner);
        cds->setObjectName(name);
        cds->setRemoteServer(server);
        cds->setCommandText(sql(name, site));
        cds->setReadOnly(true);
        try {
            cds->open();
        } catch (const std::exception& e) {
            // Loading is all or nothing for a failure caught here: the set that failed and the
            // ones opened before it are deleted, which also removes them from the owner. The new
            // message puts the data set's name in front of the server's text, and both are kept as
            // UTF-8.
            delete cds;
            qDeleteAll(sets);
            throw std::runtime_error(
                QStringLiteral("全局数据集\"%1\"读取失败：%2").arg(name, QString::fromUtf8(e.what())).toStdString());
        }
        sets.append(cds);
    }
    return sets;
}

QMap<QString, QString> GlobalDataLoader::values(const LoginFacts& login, platform::ClientDataSet& loginSite,
                                                const HostOptions& options) {
    // asString() below reads the current record, so the cursor is put on the first one, whatever
    // an earlier reader did with the set.
    loginSite.first();
    QMap<QString, QString> v;
    v.insert(QStringLiteral("site"), login.site);
    v.insert(QStringLiteral("userType"), login.userType);
    v.insert(QStringLiteral("employeeName"), login.employeeName);
    v.insert(QStringLiteral("employeeCode"), login.employeeCode);
    v.insert(QStringLiteral("ComputerID"), options.computerId);
    v.insert(QStringLiteral("FinanceCenter"), loginSite.asString(QStringLiteral("SUPERIOR_FINANCE_CENTER")));
    v.insert(QStringLiteral("OwnerSite"), loginSite.asString(QStringLiteral("SUPERIOR_SITE")));
    v.insert(QStringLiteral("SiteCode"), loginSite.asString(QStringLiteral("SITE_CODE")));
    // This one comes from the options by employee code and may differ from "site", which is the
    // site of the login itself.
    v.insert(QStringLiteral("userSite"), options.userSiteFor(login.employeeCode));
    v.insert(QStringLiteral("TransferLimit"), options.transferLimit);
    v.insert(QStringLiteral("AllBill"), options.allBill);
    v.insert(QStringLiteral("PayURL"), options.payUrl);
    v.insert(QStringLiteral("CFTPayAddress"), options.cftPayAddress);
    v.insert(QStringLiteral("PAY_BY_USER_SHOW"), options.payByUserShow);
    v.insert(QStringLiteral("PayRedirectHost"), options.payRedirectHost);
    v.insert(QStringLiteral("UnionPayURL"), options.unionPayUrl);
    v.insert(QStringLiteral("PayStatusURL"), options.payStatusUrl);
    v.insert(QStringLiteral("PayStatusURL2"), options.payStatusUrl2);
    v.insert(QStringLiteral("UnionPayMerchant"), options.unionPayMerchant);
    v.insert(QStringLiteral("ClientIP"), options.clientIp);
    return v;
}
