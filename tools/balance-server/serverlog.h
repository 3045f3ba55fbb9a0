#pragma once
// Where balance-server writes its log. Without a [log] section: standard error (the journal under
// systemd, which rotates it). With one, a file that rotates by day or by size:
//
//   [log]
//   file=/var/log/balance/server.log
//   rotate=daily           ; or size
//   max_size=10485760      ; bytes, for rotate=size
//   keep=14                ; rotated files kept (server.log.YYYYMMDD-HHMMSS), the oldest go
//
// Either way the secrets the server knows (the login password, the administrators' password
// records) are masked in every line, should any message ever carry one.

#include <QString>
#include <QStringList>

class ServerLog {
public:
    // Reads [log] from the configuration file (empty: none) and installs the message handler.
    // Throws std::runtime_error naming a setting it cannot use.
    static void install(const QString& iniPath, const QStringList& secrets);
};
