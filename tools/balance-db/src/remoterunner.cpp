#include "remoterunner.h"

#include <platform/rowsetprinter.h>
#include <platform/socketconnection.h>

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

int runRemoteStatements(const std::string& url, const std::string& user, const std::vector<std::string>& statements)
{
    int argc = 1;
    char name[] = "balance-db";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    platform::SocketConnection connection;
    connection.setConnectionString(QString::fromStdString(url));
    connection.setLoginUser(QString::fromStdString(user));
    if (const char* password = std::getenv("BALANCE_LOGIN_PASSWORD"))
        connection.setLoginPassword(QString::fromLocal8Bit(password));
    try {
        connection.open();
    } catch (const std::exception& e) {
        err << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
    QStringList texts;
    for (const std::string& s : statements)
        texts.append(QString::fromStdString(s));
    const int status = platform::RowSetPrinter::runStatements(connection, texts, out, err);
    out.flush();
    err.flush();
    return status;
}
