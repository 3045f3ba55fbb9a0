#pragma once
// Where the host connects, which module it loads, and the deployment settings it publishes,
// from the command line, the environment and the configuration file (balance-host.ini next
// to the program, or --config FILE). See docs/host.md for every key.

#include <QString>
#include <QStringList>

class QCommandLineParser;
class QSettings;

class HostOptions {
public:
    // Reads the configuration file named by --config (or the default one) after the
    // command line has been parsed.
    static HostOptions fromCommandLine(const QCommandLineParser& parser);
    static void addCommandLineOptions(QCommandLineParser& parser);
    static QString defaultConfigFile();

    QString configFile;
    QString connectTarget;  // embedded:FILE | tcp://HOST:PORT | tls://HOST:PORT
    QString serverUser = QStringLiteral("ST");
    QString serverPassword;  // for tcp/tls; BALANCE_LOGIN_PASSWORD wins over the file
    QString modulePath;      // libBalance.so
    QString scriptFile;      // --script
    QString site;            // login dialog presets
    QString employee;
    // Embedded mode only (a balance-server has its own [login] keys): wrong passwords in a
    // row before an employee is locked, and for how long.
    int loginLockAfter = 5;
    int loginLockSeconds = 15 * 60;
    // Set when the configuration file holds a value that cannot be used; the host refuses
    // to start with it.
    QString configError;

    // Deployment values published as global values.
    QString computerId;
    QString payUrl;
    QString cftPayAddress;
    QString payByUserShow = QStringLiteral("0");
    // The payment provider's other addresses: the goods cashier's host (ending in "/"), the bank
    // card recharge-URL service (ending in "?"), the two payment-status services (ending in
    // "/"), the bank card merchant number and the client address sent to the goods gateway.
    QString payRedirectHost;
    QString unionPayUrl;
    QString payStatusUrl;
    QString payStatusUrl2;
    QString unionPayMerchant;
    QString clientIp = QStringLiteral("127.0.0.1");
    // The limits the transfer voucher's own note states (500 a transfer, 1000 a day).
    QString transferLimit = QStringLiteral("500;1000;0");
    QString allBill = QStringLiteral("^[0-9]{12}$");

    // "rights" sections: [rights] default=111 and FORM=CODE; [rights.USERTYPE] the same for
    // one user type, consulted first.
    QString rightCodeFor(const QString& formName, const QString& userType) const;
    // [userSite] EMPLOYEE_CODE=('A','B'): the sites an employee is limited to; "" = none.
    QString userSiteFor(const QString& employeeCode) const;

private:
    void readFile(QSettings& settings);
    QStringList m_rightKeys;  // "type/form" -> value, flattened
    QStringList m_rightValues;
    QStringList m_userSiteKeys;
    QStringList m_userSiteValues;
};
