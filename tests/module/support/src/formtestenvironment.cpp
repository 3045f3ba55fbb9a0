/*
 * Builds the process-wide surroundings of a form and takes them down again. Both constructors
 * settle which database file to use and then share setUp(), which opens the session, the settings
 * file, the strict message service and the host, and registers the last two pointers the module
 * looks up. login() must follow before a form can use dm_BasicData or dm_GlobalData; it may be
 * called again and starts over each time. The query helpers run on the main connection, while
 * otherWorkstation() is a separate session on the same file. WhenModalShown() depends on none of
 * this, only on a running event loop.
 */
#include "formtest/formtestenvironment.h"

#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uhostcontext.h"

#include <bsrv/embeddedsession.h>
#include <bstore/database.h>
#include <platform/clientdataset.h>
#include <platform/inistorage.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <stdexcept>

namespace {

// Makes an SQL text literal by doubling inner quotes: a'b becomes 'a''b'. It works on a copy
// because replace() changes the string in place.
QString quoted(const QString& text) {
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

}  // namespace

FormTestEnvironment::FormTestEnvironment(const QString& extraSql) {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder for the test database");
    m_databaseFile = m_dir.filePath(QStringLiteral("balance.db"));
    {
        // The inner block closes this handle before setUp() opens the session on the same file.
        // extraSql comes last, so it can change or refer to the fixture's rows.
        bstore::Database db(m_databaseFile.toStdString());
        db.init();
        db.exec(fixtureSql().toStdString());
        if (!extraSql.isEmpty()) db.exec(extraSql.toStdString());
    }
    setUp();
}

FormTestEnvironment::FormTestEnvironment(const ExistingFile& file) {
    // The temporary folder is needed here too, because setUp() puts the settings file in it.
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder for the module's settings");
    if (!QFile::exists(file.path)) throw std::runtime_error("no such database file");
    // The caller's own file is used, not a copy: what a test writes stays in it after the
    // environment is gone.
    m_databaseFile = file.path;
    setUp();
}

void FormTestEnvironment::setUp() {
    m_connection = bsrv::EmbeddedSession::open(m_databaseFile);

    QDir(m_dir.path()).mkpath(QStringLiteral("WindowsIni"));
    m_ini = std::make_unique<platform::IniStorage>(m_dir.filePath(QStringLiteral("WindowsIni/Balance.ini")));
    // Only a raw pointer is registered and m_ini keeps ownership, which is why the destructor has
    // to withdraw it.
    SetBalanceIni(m_ini.get());

    platform::MessageService::reset();
    // Strict mode is set after the reset, on the instance the test will go on to use.
    platform::MessageService::instance().setStrict(true);

    m_host = std::make_unique<FormTestHost>();
    SetHostMainForm(m_host.get());
}

FormTestEnvironment::~FormTestEnvironment() {
    // Forms live in the host's MDI area and still use the data modules while they close.
    m_host.reset();
    delete dm_GlobalData;
    // Set to null because login() deletes these globals again, also in the next environment;
    // deleting null does nothing.
    dm_GlobalData = nullptr;
    delete dm_BasicData;
    dm_BasicData = nullptr;
    SetHostMainForm(nullptr);
    // m_ini is still alive here, since members are destroyed after this body. They go in reverse
    // order of declaration, so the sessions close before m_dir removes the folder with the
    // database.
    SetBalanceIni(nullptr);
    ResetHostLookupCache();
    platform::MessageService::reset();
}

QString FormTestEnvironment::fixtureSql() {
    // The path is a macro fixed at build time, so the fixture is found whatever the working
    // directory, provided the path is absolute.
    QFile file(QStringLiteral(FORMTEST_FIXTURE_SQL));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("form test fixture not readable: " FORMTEST_FIXTURE_SQL);
    return QString::fromUtf8(file.readAll());
}

// The braces of the four logins follow the field order of Login: site, employee code, employee
// name, user type. Swapping two of them would still compile.
FormTestEnvironment::Login FormTestEnvironment::centerLogin() {
    return {QStringLiteral("divido"), QStringLiteral("1001"), QStringLiteral("分拨会计"), QStringLiteral("1")};
}

FormTestEnvironment::Login FormTestEnvironment::headquartersLogin() {
    return {QStringLiteral("revu"), QStringLiteral("0001"), QStringLiteral("总部财务"), QStringLiteral("1")};
}

FormTestEnvironment::Login FormTestEnvironment::siteLogin() {
    return {QStringLiteral("甲站"), QStringLiteral("2001"), QStringLiteral("甲站出纳"), QStringLiteral("1")};
}

// Same site as centerLogin(), so the site's data sets are equal and only the employee and the user
// type differ.
FormTestEnvironment::Login FormTestEnvironment::auditLogin() {
    return {QStringLiteral("divido"), QStringLiteral("1002"), QStringLiteral("分拨审计"), QStringLiteral("2")};
}

// Drops everything of the previous login before loading, so no data set, value or cached lookup of
// another site survives into this one.
void FormTestEnvironment::login(const Login& login) {
    delete dm_GlobalData;
    dm_GlobalData = nullptr;
    delete dm_BasicData;
    dm_BasicData = nullptr;
    m_host->clearGlobals();
    ResetHostLookupCache();

    const QString site = quoted(login.site);
    // Each pair is the published name and its query. loginSiteOwner walks down the tree: it starts
    // at the login site and adds the sites whose superior_site is a row already found, so it holds
    // the site itself and everything below it.
    const QList<std::pair<QString, QString>> dataSets = {
        {QStringLiteral("site"), QStringLiteral("select * from tab_site order by site_name")},
        {QStringLiteral("AllSite"), QStringLiteral("select * from tab_site order by site_name")},
        {QStringLiteral("loginSite"), QStringLiteral("select * from tab_site where site_name=") + site},
        {QStringLiteral("loginSiteOwner"), QStringLiteral("select a.* from tab_site a start with a.site_name=") + site +
                                               QStringLiteral(" connect by prior a.site_name=a.superior_site")},
        {QStringLiteral("BalanceType"), QStringLiteral("select * from tab_balance_type order by sort_order")},
        {QStringLiteral("SiteAccount"), QStringLiteral("select * from tab_balance_account where site_name=") + site},
        {QStringLiteral("loginSiteEmployeeOwner"),
         QStringLiteral("select * from tab_employee where owner_site=") + site},
        {QStringLiteral("destination"), QStringLiteral("select site_name, site_code from tab_site order by site_name")},
        {QStringLiteral("Area"),
         QStringLiteral("select distinct area_name from tab_site where area_name is not null order by area_name")},
        {QStringLiteral("range"),
         QStringLiteral("select distinct range_name from tab_site where range_name is not null order by range_name")},
    };
    for (const auto& [name, sql] : dataSets) {
        auto* cds = new platform::ClientDataSet;
        cds->setObjectName(name);
        cds->setRemoteServer(m_connection.get());
        cds->setCommandText(sql);
        // The rows are fetched now and stay as they are: a site inserted later is missing from
        // these lists until the next login().
        cds->open();
        m_host->addDataSet(cds);
    }

    const platform::RowSet facts = query(
        QStringLiteral("select superior_site, superior_finance_center, site_code from tab_site where site_name=") +
        site);
    // Columns follow the select above: 0 superior site, 1 finance center, 2 site code. A site that
    // is not in tab_site gives empty strings instead of an error.
    const auto fact = [&](int column) {
        return facts.rows.isEmpty() ? QString() : facts.rows.first().value(column).toString();
    };
    m_host->setValue(QStringLiteral("site"), login.site);
    m_host->setValue(QStringLiteral("userType"), login.userType);
    m_host->setValue(QStringLiteral("employeeName"), login.employeeName);
    m_host->setValue(QStringLiteral("employeeCode"), login.employeeCode);
    m_host->setValue(QStringLiteral("ComputerID"), QStringLiteral("PC-FORMTEST"));
    m_host->setValue(QStringLiteral("FinanceCenter"), fact(1));
    m_host->setValue(QStringLiteral("OwnerSite"), fact(0));
    m_host->setValue(QStringLiteral("SiteCode"), fact(2));
    m_host->setValue(QStringLiteral("userSite"), QString());
    m_host->setValue(QStringLiteral("TransferLimit"), QStringLiteral("50000"));
    // Accepts exactly twelve digits: 880000000001 matches, eleven digits do not.
    m_host->setValue(QStringLiteral("AllBill"), QStringLiteral("^[0-9]{12}$"));
    m_host->setServerDateTime(m_connection->serverTime());

    dm_BasicData = new Tdm_BasicData;
    dm_BasicData->BindHostConnection(m_connection.get());
    dm_GlobalData = new Tdm_GlobalData;
    // All three servers are the one connection, so what a form writes through one can be read back
    // through another.
    dm_GlobalData->AccountServer = m_connection.get();
    dm_GlobalData->BillServer = m_connection.get();
    dm_GlobalData->ReportServer = m_connection.get();
}

platform::RowSet FormTestEnvironment::query(const QString& sql) {
    return m_connection->query(sql, 0);
}

QVariant FormTestEnvironment::scalar(const QString& sql) {
    const platform::RowSet rows = query(sql);
    // A null result can mean no rows as well as a NULL cell; a test that must tell them apart has
    // to use query().
    if (rows.rows.isEmpty() || rows.rows.first().isEmpty()) return QVariant();
    return rows.rows.first().first();
}

qint64 FormTestEnvironment::execute(const QString& sql) {
    return m_connection->execute(sql, 0);
}

platform::RemoteServer& FormTestEnvironment::otherWorkstation() {
    // Opened on first use and kept, so repeated calls share one session. It is tied to the
    // database file and is not affected by useConnection().
    if (!m_other) m_other = bsrv::EmbeddedSession::open(m_databaseFile);
    return *m_other;
}

QStringList FormTestEnvironment::messageTexts() const {
    QStringList texts;
    for (const auto& record : platform::MessageService::instance().log()) texts.append(record.text);
    return texts;
}

QString FormTestEnvironment::lastMessage() const {
    const auto& log = platform::MessageService::instance().log();
    return log.isEmpty() ? QString() : log.last().text;
}

const platform::MessageService::Record* FormTestEnvironment::lastRecord() const {
    const auto& log = platform::MessageService::instance().log();
    // Hands out a pointer to the entry, not a copy, so use it before another message changes the
    // log.
    return log.isEmpty() ? nullptr : &log.last();
}

// Returns at once, so call it before the click that opens the dialog; exec() then runs the event
// loop that fires the timer.
void WhenModalShown(const std::function<void(QWidget*)>& action, int timeoutMs) {
    auto* timer = new QTimer(qApp);
    // On the heap because the count must outlive this function; the lambda frees it on its final
    // tick.
    auto* waited = new int(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, action, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        *waited += 10;
        // Time is counted in ticks of 10: with 5000 the tick that reaches 5010 gives up. Without a
        // dialog the action is then simply not run.
        if ((modal && modal->isVisible()) || *waited > timeoutMs) {
            // Stopped before the action runs, because the action may spin the event loop, and
            // another tick would use the freed counter.
            timer->stop();
            timer->deleteLater();
            delete waited;
            if (modal) action(modal);
        }
    });
    timer->start();
}
