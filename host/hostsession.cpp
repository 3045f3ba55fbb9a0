/*
 * Takes one user from a server connection to a running module. login and changePassword follow the
 * same path: connect if needed, let the server decide, then pass an accepted answer to start,
 * which publishes the global data and loads the module. Both report a refusal as text and success
 * as an empty string, whereas exec throws. The connection is kept between attempts, so a refused
 * login does not open a new one. A window must be attached before either call.
 */
#include "hostsession.h"

#include "hostmainwindow.h"

#include <bsrv/embeddedsession.h>
#include <bsrv/servercore.h>

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/connectionstring.h>
#include <platform/socketconnection.h>

#include <QApplication>
#include <QScreen>
#include <stdexcept>

HostSession::HostSession(HostOptions options) : m_options(std::move(options)) {}

// Defaulted here because the header only forward-declares RemoteServer, and unique_ptr needs the
// complete type to delete it.
HostSession::~HostSession() = default;

// Throws on failure and leaves m_main null, so the next login attempt tries to connect again.
void HostSession::connect() {
    if (m_main) return;
    const platform::ConnectionString target = platform::ConnectionString::parse(m_options.connectTarget);
    if (target.kind == platform::ConnectionString::Kind::Embedded) {
        // A core of its own rather than the process-wide one, so that the login lock
        // settings of the configuration apply.
        bsrv::CoreOptions core;
        core.loginMaxFailures = m_options.loginLockAfter;
        core.loginLockSeconds = m_options.loginLockSeconds;
        // A RemoteError passes through unchanged; other standard exceptions are turned into one
        // with the same text.
        try {
            m_main = bsrv::EmbeddedSession::open(std::make_shared<bsrv::ServerCore>(target.path, core));
        } catch (const platform::RemoteError&) {
            throw;
        } catch (const std::exception& e) {
            throw platform::RemoteError(e.what());
        }
        return;
    }
    // Held locally until open has returned: if it throws, the half-set-up connection is destroyed
    // and m_main stays null.
    auto c = std::make_unique<platform::SocketConnection>();
    c->setLoginUser(m_options.serverUser);
    c->setLoginPassword(m_options.serverPassword);
    c->open(m_options.connectTarget);
    m_main = std::move(c);
}

QString HostSession::login(const QString& site, const QString& employeeCode, const QString& password) {
    if (!m_window) return QStringLiteral("没有主窗体");
    if (m_loggedIn) return QStringLiteral("已经登录，请退出后再以其他职员登录");
    platform::BusyCursor busy;
    try {
        connect();
    } catch (const std::exception& e) {
        return QStringLiteral("无法连接服务器%1：%2").arg(m_options.connectTarget, QString::fromUtf8(e.what()));
    }
    platform::EmployeeLogin answer;
    // Cleared before the server is asked, so a call that throws does not leave the answer of an
    // earlier attempt behind.
    m_mustChange = false;
    try {
        // Site and code are trimmed, but the password goes as typed because spaces may belong to
        // it.
        answer = m_main->loginEmployee(site.trimmed(), employeeCode.trimmed(), password);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // Stored before the acceptance test, since it is a refusal that the dialog needs it for.
    m_mustChange = answer.mustChangePassword;
    if (!answer.accepted) return answer.message;
    return start(answer);
}

QString HostSession::changePassword(const QString& site, const QString& employeeCode, const QString& oldPassword,
                                    const QString& newPassword) {
    if (!m_window) return QStringLiteral("没有主窗体");
    if (m_loggedIn) return QStringLiteral("已经登录，请退出后再以其他职员登录");
    platform::BusyCursor busy;
    try {
        connect();
    } catch (const std::exception& e) {
        return QStringLiteral("无法连接服务器%1：%2").arg(m_options.connectTarget, QString::fromUtf8(e.what()));
    }
    platform::EmployeeLogin answer;
    // Unlike login, this leaves m_mustChange alone when the call throws. After a login that
    // demanded a new password it stays true, and the dialog keeps asking for one.
    try {
        answer = m_main->changePassword(site.trimmed(), employeeCode.trimmed(), oldPassword, newPassword);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    m_mustChange = answer.mustChangePassword;
    if (!answer.accepted) return answer.message;
    return start(answer);
}

// The order matters: text order, data sets, publishing, login state, and the module last. A
// failure before publishing leaves m_loggedIn false, so the user can try again.
QString HostSession::start(const platform::EmployeeLogin& answer) {
    LoginFacts facts;
    facts.site = answer.site;
    facts.employeeCode = answer.code;
    facts.employeeName = answer.name;
    facts.employeeType = answer.type;
    facts.userType = answer.userType;
    try {
        // Grids sort text locally the way this database sorts it (GBK unless it says otherwise;
        // a database from before the setting has no BALANCE_SETTINGS).
        bool codePoints = false;
        try {
            const platform::RowSet order =
                m_main->query(QStringLiteral("select VALUE from BALANCE_SETTINGS where NAME='TEXT_ORDER'"), 0);
            codePoints = !order.rows.isEmpty() && order.rows[0].value(0).toString() == QLatin1String("CODEPOINT");
        } catch (const std::exception&) {}
        platform::ClientDataSet::setCodePointTextOrder(codePoints);
        QList<platform::ClientDataSet*> sets = GlobalDataLoader::loadDataSets(m_main.get(), facts.site, m_window);
        platform::ClientDataSet* loginSite = nullptr;
        for (platform::ClientDataSet* cds : sets)
            if (cds->objectName() == QLatin1String("loginSite")) loginSite = cds;
        // The sets have not been published yet, so they are deleted here before refusing.
        if (!loginSite || loginSite->isEmpty()) {
            qDeleteAll(sets);
            return QStringLiteral("网点\"%1\"不在网点资料中").arg(facts.site);
        }
        m_window->publish(sets, GlobalDataLoader::values(facts, *loginSite, m_options), m_main->serverTime());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // Facts and flag are in place before the window receives the session, because menuCode takes
    // the user type from the facts and exec tests the flag.
    m_facts = facts;
    m_loggedIn = true;
    m_window->setSession(this);

    // Only now: loading the module reads the global data sets published above.
    if (!m_library.load(ModuleLibrary::locate(m_options.modulePath))) return m_library.error();
    return QString();
}

// The right code is appended without a separator: form "F" with code "111" gives "F111".
QString HostSession::menuCode(const QString& formName) const {
    return formName + m_options.rightCodeFor(formName, m_facts.userType);
}

void HostSession::exec(const QString& menuCode) {
    if (!m_loggedIn || !m_library.loaded()) throw std::runtime_error("not logged in");
    // The four entries are the same connection, so work done through one of them shares it with
    // the others.
    platform::RemoteServer* servers[4] = {m_main.get(), m_main.get(), m_main.get(), m_main.get()};
    // Kept in a local so that the bytes behind constData live until exec returns.
    const QByteArray code = menuCode.toUtf8();
    m_library.exec()(qApp, QGuiApplication::primaryScreen(), servers, 3, code.constData());
}
