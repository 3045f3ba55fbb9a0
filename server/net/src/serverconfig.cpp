/*
 * Builds the server's settings in layers: the defaults of ServerConfig, then the INI file, then
 * two environment variables for the login, each overriding the one before. Numbers are
 * range-checked as they are read, and the first bad entry ends loading with a std::runtime_error.
 * The check of the file's permissions is a separate method that load does not call; it throws or
 * adds to the warnings of the object it is called on.
 */
#include "bnet/serverconfig.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <stdexcept>
#include <sys/stat.h>

namespace bnet {

namespace {
// Only an absent key gives the fallback, which is not range-checked itself. A key that is present
// but empty, not a whole number or outside the inclusive bounds throws, so a typing error such as
// "80x" does not silently become the default.
qint64 readNumber(QSettings& s, const QString& key, qint64 fallback, qint64 min, qint64 max) {
    if (!s.contains(key)) return fallback;
    bool ok = false;
    const qint64 v = s.value(key).toString().trimmed().toLongLong(&ok);
    if (!ok || v < min || v > max)
        throw std::runtime_error(QStringLiteral("configuration: %1 must be a number from %2 to %3")
                                     .arg(key)
                                     .arg(min)
                                     .arg(max)
                                     .toStdString());
    return v;
}
// The cast loses nothing, since the bounds and the fallback are ints already.
int readInt(QSettings& s, const char* key, int fallback, int min, int max) {
    return static_cast<int>(readNumber(s, QString::fromLatin1(key), fallback, min, max));
}

}  // namespace

void ServerConfig::requirePrivateFile(const QString& path) {
    if (path.isEmpty()) return;
    // Permissions matter only when the file itself holds a password. The environment is not
    // consulted: a password in the file counts even if BALANCE_LOGIN_PASSWORD overrides it.
    if (QSettings(path, QSettings::IniFormat).value(QStringLiteral("login/password")).toString().isEmpty()) return;
    struct stat st = {};
    // Without readable file attributes there is nothing to judge, so the check ends without an
    // error.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return;
    // Mode 0644 throws here, 0640 passes on to the warning below, and 0600 gives neither. Write
    // permission counts the same as read permission.
    if (st.st_mode & (S_IROTH | S_IWOTH))
        throw std::runtime_error("configuration file " + path.toStdString() +
                                 " holds the login password and can be read by every user of this computer; "
                                 "make it private (chmod 600) or set BALANCE_LOGIN_PASSWORD instead");
    if (st.st_mode & (S_IRGRP | S_IWGRP))
        warnings.append(QStringLiteral("configuration file %1 holds the login password and can be read by its "
                                       "group; chmod 600 keeps it private")
                            .arg(path));
}

ServerConfig ServerConfig::load(const QString& iniPath) {
    ServerConfig c;
    // An empty path means no file: the defaults stay and only the environment is applied.
    if (!iniPath.isEmpty()) {
        // QSettings treats a missing file as an empty one and reports no error, so without this
        // test a mistyped path would start the server on defaults.
        if (!QFileInfo(iniPath).isReadable())
            throw std::runtime_error("configuration file " + iniPath.toStdString() + " cannot be read");
        QSettings s(iniPath, QSettings::IniFormat);
        if (s.status() != QSettings::NoError)
            throw std::runtime_error("configuration file " + iniPath.toStdString() + " is not a valid INI file");
        // Passing the current member as the fallback keeps the struct's default when the key is
        // absent. The upper bound is what makes the cast to 16 bits lossless.
        c.port = static_cast<quint16>(readNumber(s, QStringLiteral("server/port"), c.port, 0, 65535));
        c.listenAddress = s.value(QStringLiteral("server/listen"), c.listenAddress).toString().trimmed();
        c.tlsCertificate = s.value(QStringLiteral("server/tls_cert")).toString().trimmed();
        c.tlsKey = s.value(QStringLiteral("server/tls_key")).toString().trimmed();
        // The upper bound, 2147483648, is one more than an int holds, so this goes through
        // readNumber directly.
        c.frameLimit = readNumber(s, QStringLiteral("server/frame_limit"), c.frameLimit, 1024, 1LL << 31);
        c.writeWaitMs =
            static_cast<int>(readNumber(s, QStringLiteral("server/write_wait_ms"), c.writeWaitMs, 0, 600000));
        c.threads = static_cast<int>(readNumber(s, QStringLiteral("server/threads"), c.threads, 1, 1024));
        // The upper bound is one day in milliseconds, 86400000, which still fits an int.
        c.statementLimitMs = readInt(s, "server/statement_limit_ms", c.statementLimitMs, 0, 24 * 3600 * 1000);
        c.idleTransactionMs = readInt(s, "server/idle_transaction_ms", c.idleTransactionMs, 100, 24 * 3600 * 1000);
        c.loginWaitMs = readInt(s, "server/login_wait_ms", c.loginWaitMs, 100, 600000);
        c.unauthenticatedPerPeer = readInt(s, "server/unauthenticated_per_peer", c.unauthenticatedPerPeer, 1, 100000);
        c.unauthenticatedTotal = readInt(s, "server/unauthenticated_total", c.unauthenticatedTotal, 1, 100000);
        c.dbConnections = readInt(s, "server/db_connections", c.dbConnections, 0, 10000);
        c.resultLimit = readNumber(s, QStringLiteral("server/result_limit"), c.resultLimit, 1024 * 1024, 1LL << 40);
        c.requestMemory = readNumber(s, QStringLiteral("server/request_memory"), c.requestMemory, 0, 1LL << 40);
        c.shutdownWaitMs = readInt(s, "server/shutdown_wait_ms", c.shutdownWaitMs, 0, 600000);
        c.loginUser = s.value(QStringLiteral("login/user"), c.loginUser).toString().trimmed();
        // Not trimmed, unlike the user name: spaces at either end are part of the password.
        c.loginPassword = s.value(QStringLiteral("login/password")).toString();
        // Inside the group, childKeys gives the bare names, so a line "3=/data/a.db" yields the
        // key "3". Keys read before endGroup are looked up within this group.
        s.beginGroup(QStringLiteral("databases"));
        for (const QString& key : s.childKeys()) {
            bool ok = false;
            const int number = key.toInt(&ok);
            const QString path = s.value(key).toString().trimmed();
            // Number 0 is allowed. One bad entry stops loading instead of being skipped, so the
            // server does not start with a database missing.
            if (!ok || number < 0 || path.isEmpty())
                throw std::runtime_error("configuration: [databases] " + key.toStdString() +
                                         " must be a database number with a file path");
            c.databases.insert(number, path);
        }
        s.endGroup();
    }
    const QByteArray envPassword = qgetenv("BALANCE_LOGIN_PASSWORD");
    // A variable that is set but empty counts as unset and leaves the file's value in place.
    if (!envPassword.isEmpty()) c.loginPassword = QString::fromUtf8(envPassword);
    const QByteArray envUser = qgetenv("BALANCE_LOGIN_USER");
    if (!envUser.isEmpty()) c.loginUser = QString::fromUtf8(envUser).trimmed();
    // Placed after the file block, so it checks the final settings whether or not a file was read.
    if (c.tlsEnabled() && (c.tlsCertificate.isEmpty() || c.tlsKey.isEmpty()))
        throw std::runtime_error("configuration: TLS needs both server/tls_cert and server/tls_key");
    return c;
}

}  // namespace bnet
