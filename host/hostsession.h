#pragma once
// One user's session: the connection to the server, the employee login the server decided,
// the global data sets and values it publishes on the main window, the module library and
// the calls of its exec.

#include "globaldataloader.h"
#include "hostoptions.h"
#include "modulelibrary.h"

#include <QString>
#include <memory>

class HostMainWindow;

namespace remote {
class RemoteServer;
struct EmployeeLogin;
}  // namespace remote
namespace platform {
using remote::EmployeeLogin;
using remote::RemoteServer;
}  // namespace platform

class HostSession {
public:
    // The session outlives the window: forms closing with the window may still reach the server.
    explicit HostSession(HostOptions options);
    void attach(HostMainWindow* window) { m_window = window; }
    ~HostSession();

    const HostOptions& options() const { return m_options; }

    // Connects (once), asks the server to check the employee, publishes the login's global
    // data sets and values and loads the module. "" when logged in, else the refusal.
    QString login(const QString& site, const QString& employeeCode, const QString& password);
    // The last login (or change) was refused only because the employee must choose a new
    // password first.
    bool mustChangePassword() const { return m_mustChange; }
    // The employee's own change (old and new password); accepted, it is the login. "" when
    // logged in, else the refusal.
    QString changePassword(const QString& site, const QString& employeeCode, const QString& oldPassword,
                           const QString& newPassword);
    bool loggedIn() const { return m_loggedIn; }
    const LoginFacts& facts() const { return m_facts; }

    // The menu code of a form for this login: the form name and the user's right code.
    QString menuCode(const QString& formName) const;
    // Calls the module's exec with the four connections.
    void exec(const QString& menuCode);

    // The main connection (null before the first login attempt): a socket connection to a
    // balance-server, or in embedded mode the server core in this process, opened with the
    // configuration's login lock settings.
    platform::RemoteServer* connection() const { return m_main.get(); }

private:
    void connect();
    QString start(const platform::EmployeeLogin& answer);

    HostOptions m_options;
    HostMainWindow* m_window = nullptr;
    std::unique_ptr<platform::RemoteServer> m_main;
    ModuleLibrary m_library;
    LoginFacts m_facts;
    bool m_loggedIn = false;
    bool m_mustChange = false;
};
