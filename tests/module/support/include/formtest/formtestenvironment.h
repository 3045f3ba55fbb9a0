#pragma once
// Everything a form needs around it in a test, built from real parts: a fresh database file
// with the real schema, ledger rules and a small fixture network; the embedded connection the
// host would hand over; a host main window publishing the login's global data sets (loaded
// from that database) and values; dm_BasicData and dm_GlobalData bound to them; the module's
// Balance.ini in a temporary folder; and the message service in strict mode, so a box that a
// test did not answer is recorded as a failure instead of waiting for a click.
//
// One environment at a time per process (the module's data modules are process-wide).

#include "formtest/formtesthost.h"

#include <platform/messageservice.h>
#include <remote/remoteserver.h>

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class QWidget;

namespace platform {
class IniStorage;
}

class FormTestEnvironment {
public:
    struct Login {
        QString site;
        QString employeeCode;
        QString employeeName;
        QString userType = QStringLiteral("1");
    };

    // The standard fixture (fixture.sql beside this library) after the schema; extraSql, plain
    // SQLite, runs after it.
    explicit FormTestEnvironment(const QString& extraSql = QString());
    // An existing settlement database as it is (a full-size demo for a benchmark); nothing is added.
    struct ExistingFile {
        QString path;
    };
    explicit FormTestEnvironment(const ExistingFile& file);
    ~FormTestEnvironment();
    FormTestEnvironment(const FormTestEnvironment&) = delete;
    FormTestEnvironment& operator=(const FormTestEnvironment&) = delete;

    static QString fixtureSql();

    // Loads the global data sets and values of this login from the database and (re)creates
    // the data modules. The server clock published by the host is the server's time now.
    void login(const Login& login);
    // Logins of the fixture: a distribution center, headquarters, a plain site, and a user of
    // type "2" at the distribution center.
    static Login centerLogin();
    static Login headquartersLogin();
    static Login siteLogin();
    static Login auditLogin();

    FormTestHost& host() { return *m_host; }
    platform::RemoteServer& connection() { return *m_connection; }
    // Forms opened after the next login() go through this connection instead (a real server).
    void useConnection(std::unique_ptr<platform::RemoteServer> connection) { m_connection = std::move(connection); }
    QString databaseFile() const { return m_databaseFile; }
    QString folder() const { return m_dir.path(); }
    platform::IniStorage& balanceIni() { return *m_ini; }

    // Straight through the connection (outside any form).
    platform::RowSet query(const QString& sql);
    QVariant scalar(const QString& sql);  // first cell of the first row; null without rows
    qint64 execute(const QString& sql);
    // A second workstation on the same database, for changes made "meanwhile".
    platform::RemoteServer& otherWorkstation();

    // Messages.
    platform::MessageService& messages() { return platform::MessageService::instance(); }
    void answer(platform::MessageService::Button button) { messages().queueAnswer(button); }
    QStringList messageTexts() const;
    QString lastMessage() const;  // "" when none was shown
    const platform::MessageService::Record* lastRecord() const;

private:
    void setUp();

    QTemporaryDir m_dir;
    QString m_databaseFile;
    std::unique_ptr<platform::RemoteServer> m_connection;
    std::unique_ptr<platform::RemoteServer> m_other;
    std::unique_ptr<platform::IniStorage> m_ini;
    std::unique_ptr<FormTestHost> m_host;
};

// Runs `action` on the next modal dialog once it is shown (polling the event loop), so a test
// can drive a dialog that a handler opens with exec(). Gives up after timeoutMs.
void WhenModalShown(const std::function<void(QWidget*)>& action, int timeoutMs = 5000);
