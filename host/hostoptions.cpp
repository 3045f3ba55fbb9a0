/*
 * Builds the host's settings from three sources: the command line, the environment and an INI
 * file. fromCommandLine starts from the member defaults, applies the file and then the overrides;
 * which source wins differs between settings. readFile also flattens the rights and userSite
 * sections into parallel key and value lists with lower-case keys. rightCodeFor and userSiteFor
 * search those lists through lookup, so both sides must build keys the same way. A number that
 * cannot be used is reported in configError and not thrown.
 */
#include "hostoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QSettings>

namespace {

// The two lists run in parallel: a key's value stands at the same index. Stored keys are already
// lower case, so lowering the wanted key makes the search ignore case. A missing key and an empty
// value both give "".
QString lookup(const QStringList& keys, const QStringList& values, const QString& key) {
    const qsizetype i = keys.indexOf(key.toLower());
    return i >= 0 ? values.at(i) : QString();
}

// A whole number from min to max under key; anything else leaves the fallback and says why.
int readNumber(QSettings& s, const QString& key, int fallback, int min, int max, QString* error) {
    if (!s.contains(key)) return fallback;
    bool ok = false;
    const qint64 v = s.value(key).toString().trimmed().toLongLong(&ok);
    if (!ok || v < min || v > max) {
        // The first bad value is the one reported: both lock settings share one error string, and
        // a later failure does not overwrite it.
        if (error->isEmpty())
            *error = QStringLiteral("%1: %2 must be a whole number from %3 to %4, not \"%5\"")
                         .arg(s.fileName(), key)
                         .arg(min)
                         .arg(max)
                         .arg(s.value(key).toString());
        return fallback;
    }
    return int(v);
}

// Exactly three characters, each 0 or 1: "101" passes, while "11", "1111" and "1x1" do not.
bool isRightCode(const QString& code) {
    if (code.size() != 3) return false;
    for (QChar c : code)
        if (c != QLatin1Char('0') && c != QLatin1Char('1')) return false;
    return true;
}

}  // namespace

// Must run before the parser processes the arguments. fromCommandLine asks for these options by
// the same names, so a name changed here has to change there too.
void HostOptions::addCommandLineOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("connect"),
                      QStringLiteral("Server: embedded:FILE, tcp://HOST:PORT or tls://HOST:PORT."),
                      QStringLiteral("target")});
    parser.addOption({QStringLiteral("config"),
                      QStringLiteral("Configuration file (default: balance-host.ini next to the program)."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("module"), QStringLiteral("The settlement module library (libBalance.so)."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("script"),
                      QStringLiteral("Run an automation script and exit (0: every step held)."),
                      QStringLiteral("file")});
    parser.addOption(
        {QStringLiteral("site"), QStringLiteral("Login site shown in the login dialog."), QStringLiteral("name")});
    parser.addOption({QStringLiteral("employee"), QStringLiteral("Employee code shown in the login dialog."),
                      QStringLiteral("code")});
}

// Needs the application object to exist, since applicationDirPath depends on it. The result does
// not follow the working directory, unlike the demo database path in fromCommandLine.
QString HostOptions::defaultConfigFile() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("balance-host.ini"));
}

HostOptions HostOptions::fromCommandLine(const QCommandLineParser& parser) {
    HostOptions o;
    o.configFile =
        parser.isSet(QStringLiteral("config")) ? parser.value(QStringLiteral("config")) : defaultConfigFile();
    // Set before the file is read, because readFile uses the present value as the fallback for
    // ComputerID.
    o.computerId = QHostInfo::localHostName();
    if (QFileInfo::exists(o.configFile)) {
        QSettings settings(o.configFile, QSettings::IniFormat);
        o.readFile(settings);
    }
    // The variable and the demo database only fill a gap: they count when the file names no
    // target, whereas --connect below replaces whatever was found. With target A in the file and B
    // in the variable, A is used.
    if (o.connectTarget.isEmpty()) o.connectTarget = qEnvironmentVariable("BALANCE_CONNECT");
    if (o.connectTarget.isEmpty())
        o.connectTarget = QStringLiteral("embedded:") + QDir::current().filePath(QStringLiteral("var/demo.db"));
    if (parser.isSet(QStringLiteral("connect"))) o.connectTarget = parser.value(QStringLiteral("connect"));
    // Here the environment does override the file, and being set is enough: an empty variable also
    // replaces the file's password.
    if (qEnvironmentVariableIsSet("BALANCE_LOGIN_PASSWORD"))
        o.serverPassword = qEnvironmentVariable("BALANCE_LOGIN_PASSWORD");
    if (parser.isSet(QStringLiteral("module"))) o.modulePath = parser.value(QStringLiteral("module"));
    o.scriptFile = parser.value(QStringLiteral("script"));
    if (parser.isSet(QStringLiteral("site"))) o.site = parser.value(QStringLiteral("site"));
    if (parser.isSet(QStringLiteral("employee"))) o.employee = parser.value(QStringLiteral("employee"));
    return o;
}

// Where a member is passed as the second argument of value, a missing key keeps what the member
// already holds. The keys read without one become empty instead, which is how fromCommandLine sees
// that no target was given.
void HostOptions::readFile(QSettings& s) {
    connectTarget = s.value(QStringLiteral("connection/target")).toString();
    serverUser = s.value(QStringLiteral("connection/user"), serverUser).toString();
    serverPassword = s.value(QStringLiteral("connection/password")).toString();
    modulePath = s.value(QStringLiteral("module/path")).toString();
    site = s.value(QStringLiteral("login/site")).toString();
    employee = s.value(QStringLiteral("login/employee")).toString();
    // Zero is out of range for both lock settings; the upper ends are 1000 failures and 30 days,
    // that is 2592000 seconds.
    loginLockAfter = readNumber(s, QStringLiteral("login/lock_after"), loginLockAfter, 1, 1000, &configError);
    loginLockSeconds =
        readNumber(s, QStringLiteral("login/lock_seconds"), loginLockSeconds, 1, 30 * 24 * 3600, &configError);

    s.beginGroup(QStringLiteral("deployment"));
    computerId = s.value(QStringLiteral("ComputerID"), computerId).toString();
    payUrl = s.value(QStringLiteral("PayURL"), payUrl).toString();
    cftPayAddress = s.value(QStringLiteral("CFTPayAddress"), cftPayAddress).toString();
    payByUserShow = s.value(QStringLiteral("PAY_BY_USER_SHOW"), payByUserShow).toString();
    payRedirectHost = s.value(QStringLiteral("PayRedirectHost"), payRedirectHost).toString();
    unionPayUrl = s.value(QStringLiteral("UnionPayURL"), unionPayUrl).toString();
    payStatusUrl = s.value(QStringLiteral("PayStatusURL"), payStatusUrl).toString();
    payStatusUrl2 = s.value(QStringLiteral("PayStatusURL2"), payStatusUrl2).toString();
    unionPayMerchant = s.value(QStringLiteral("UnionPayMerchant"), unionPayMerchant).toString();
    clientIp = s.value(QStringLiteral("ClientIP"), clientIp).toString();
    transferLimit = s.value(QStringLiteral("TransferLimit"), transferLimit).toString();
    allBill = s.value(QStringLiteral("AllBill"), allBill).toString();
    s.endGroup();

    // childGroups is relative to the open group, so the deployment group has to be closed before
    // the top-level sections can be listed.
    for (const QString& group : s.childGroups()) {
        const QString lower = group.toLower();
        if (lower == QLatin1String("rights") || lower.startsWith(QLatin1String("rights."))) {
            // "rights." has 7 characters, so [rights.2] gives the type "2". A key FORM in it is
            // stored as "2/form", and the same key under plain [rights] as "/form".
            const QString type = lower == QLatin1String("rights") ? QString() : group.mid(7);
            s.beginGroup(group);
            for (const QString& key : s.childKeys()) {
                m_rightKeys.append((type + QLatin1Char('/') + key).toLower());
                m_rightValues.append(s.value(key).toString().trimmed());
            }
            s.endGroup();
        } else if (lower == QLatin1String("usersite")) {
            // A value written as ('A','B') arrives as two strings and is joined back into the same
            // text.
            s.beginGroup(group);
            for (const QString& key : s.childKeys()) {
                m_userSiteKeys.append(key.toLower());
                // A list of quoted names holds commas, which QSettings would split.
                m_userSiteValues.append(s.value(key).toStringList().join(QLatin1Char(',')));
            }
            s.endGroup();
        }
    }
}

// The user type's own default outranks a general rule for the form. For type "2" and form "F" the
// order is 2/F, 2/default, /F, /default. A malformed code is passed over as if it were absent, and
// the search goes on to the next candidate.
QString HostOptions::rightCodeFor(const QString& formName, const QString& userType) const {
    const QString candidates[] = {userType + QLatin1Char('/') + formName, userType + QStringLiteral("/default"),
                                  QLatin1Char('/') + formName, QStringLiteral("/default")};
    for (const QString& key : candidates) {
        const QString code = lookup(m_rightKeys, m_rightValues, key);
        if (isRightCode(code)) return code;
    }
    // Without a rule every entry is fully open; user type "2" is restricted by the forms.
    return QStringLiteral("111");
}

// The employee code is matched without regard to case, but it is not trimmed here.
QString HostOptions::userSiteFor(const QString& employeeCode) const {
    return lookup(m_userSiteKeys, m_userSiteValues, employeeCode);
}
