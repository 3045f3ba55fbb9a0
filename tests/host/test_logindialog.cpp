// The host's login dialog on a real balance-server over the demo network: a password an
// administrator gave opens nothing until the employee has typed a new one twice; the dialog
// catches two entries that differ, shows the server's refusal of a weak one, and the accepted
// change is the login. A picture of the dialog asking is left beside the test for a look.
#include "hostmainwindow.h"
#include "hostsession.h"
#include "logindialog.h"

#include "demonetwork.h"
#include "serverprocess.h"

#include <platform/socketconnection.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Reset {
    int status = -1;
    QByteArray err;
};

Reset resetPassword(const QString& db, const QString& code, const QByteArray& password) {
    QProcess p;
    p.start(BALANCE_DB_PATH, {"employee", "set-password", db, code});
    p.write(password + "\n");
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardError()};
}

class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath("demo.db");
        const QList<DemoLogin> logins = MakeDemoNetwork(db);
        for (const DemoLogin& l : logins)
            if (!l.kind.startsWith("logins") && login.code.isEmpty()) login = l;  // past the heading
        ASSERT_FALSE(login.code.isEmpty());
        const Reset reset = resetPassword(db, login.code, "Given-Pass-1");
        ASSERT_EQ(reset.status, 0) << reset.err.toStdString();
        server = std::make_unique<ServerProcess>(db);
        ASSERT_NE(server->port(), 0) << server->log().toStdString();
    }

    HostOptions options() const {
        HostOptions o;
        o.connectTarget = server->url();
        o.serverUser = QStringLiteral("ST");
        o.serverPassword = kTestPassword;
        o.modulePath = QStringLiteral(BALANCE_MODULE_FILE);
        return o;
    }

    QTemporaryDir dir;
    QString db;
    DemoLogin login;
    std::unique_ptr<ServerProcess> server;
};

QLineEdit* field(QDialog& d, const char* name) {
    auto* edit = d.findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(edit, nullptr) << name;
    return edit;
}

void submit(QDialog& d) {
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

TEST_F(LoginDialogTest, AGivenPasswordIsChangedInTheDialogAndTheChangeLogsIn) {
    HostMainWindow window;
    HostSession session(options());
    session.attach(&window);
    LoginDialog dialog(session, login.site, login.code, &window);
    dialog.show();
    EXPECT_FALSE(field(dialog, "NewPassword")->isVisible());

    field(dialog, "Password")->setText("Given-Pass-1");
    submit(dialog);
    ASSERT_TRUE(dialog.changing()) << dialog.refusal().toStdString();
    EXPECT_FALSE(session.loggedIn());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(field(dialog, "NewPassword")->isVisible());
    EXPECT_TRUE(field(dialog, "RepeatPassword")->isVisible());
    EXPECT_TRUE(field(dialog, "Password")->isReadOnly());
    EXPECT_TRUE(dialog.findChild<QLabel*>("Notice")->text().contains("首次登录须先修改密码"));
    EXPECT_EQ(dialog.windowTitle(), "修改密码");

    struct Case {
        const char* fresh;
        const char* repeated;
        const char* refusal;
    };
    const Case refused[] = {
        {"Mine-Pass-2", "Mine-Pass-3", "两次输入的新密码不一致"},
        {"", "", "请输入新密码"},
        {"short", "short", "至少要有 8 个字符"},               // the server's rule
        {"Given-Pass-1", "Given-Pass-1", "不能与原密码相同"},  // the server's rule
    };
    for (const Case& c : refused) {
        field(dialog, "NewPassword")->setText(c.fresh);
        field(dialog, "RepeatPassword")->setText(c.repeated);
        submit(dialog);
        EXPECT_TRUE(dialog.refusal().contains(QString::fromUtf8(c.refusal))) << dialog.refusal().toStdString();
        EXPECT_TRUE(dialog.changing());
        EXPECT_FALSE(session.loggedIn());
        EXPECT_TRUE(field(dialog, "NewPassword")->text().isEmpty()) << "typed passwords are not kept";
    }
    dialog.grab().save(QStringLiteral(BALANCE_SHOT_DIR "/logindialog-change.png"));

    field(dialog, "NewPassword")->setText("Mine-Pass-2");
    field(dialog, "RepeatPassword")->setText("Mine-Pass-2");
    submit(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.refusal().toStdString();
    EXPECT_TRUE(session.loggedIn());
    EXPECT_EQ(session.facts().employeeCode, login.code);
    EXPECT_TRUE(field(dialog, "Password")->text().isEmpty());

    // From now on the new password is the one, at once and without a change.
    platform::SocketConnection other;
    other.setLoginPassword(kTestPassword);
    other.open(server->url());
    EXPECT_FALSE(other.loginEmployee(login.site, login.code, "Given-Pass-1").accepted);
    const platform::EmployeeLogin mine = other.loginEmployee(login.site, login.code, "Mine-Pass-2");
    EXPECT_TRUE(mine.accepted) << mine.message.toStdString();
    EXPECT_FALSE(mine.mustChangePassword);
}

// The administrator sets another password while the dialog asks for the new one: the old one
// no longer holds, so the dialog goes back to the login.
TEST_F(LoginDialogTest, APasswordResetMeanwhileSendsTheDialogBackToTheLogin) {
    HostMainWindow window;
    HostSession session(options());
    session.attach(&window);
    LoginDialog dialog(session, login.site, login.code, &window);
    dialog.show();
    field(dialog, "Password")->setText("Given-Pass-1");
    submit(dialog);
    ASSERT_TRUE(dialog.changing()) << dialog.refusal().toStdString();
    ASSERT_EQ(resetPassword(db, login.code, "Given-Pass-2").status, 0);
    field(dialog, "NewPassword")->setText("Mine-Pass-2");
    field(dialog, "RepeatPassword")->setText("Mine-Pass-2");
    submit(dialog);
    EXPECT_FALSE(dialog.changing());
    EXPECT_TRUE(dialog.refusal().contains("密码错误")) << dialog.refusal().toStdString();
    EXPECT_FALSE(field(dialog, "NewPassword")->isVisible());
    EXPECT_FALSE(field(dialog, "Password")->isReadOnly());
    EXPECT_TRUE(field(dialog, "Password")->text().isEmpty());
    EXPECT_EQ(dialog.windowTitle(), "登录");

    // The password given now takes the dialog to the change again.
    field(dialog, "Password")->setText("Given-Pass-2");
    submit(dialog);
    EXPECT_TRUE(dialog.changing()) << dialog.refusal().toStdString();
    EXPECT_FALSE(session.loggedIn());
}

TEST_F(LoginDialogTest, AWrongPasswordIsRefusedWithoutAskingForANewOne) {
    HostMainWindow window;
    HostSession session(options());
    session.attach(&window);
    LoginDialog dialog(session, login.site, login.code, &window);
    dialog.show();
    field(dialog, "Password")->setText("not-the-one");
    submit(dialog);
    EXPECT_FALSE(dialog.changing());
    EXPECT_TRUE(dialog.refusal().contains("密码错误")) << dialog.refusal().toStdString();
    EXPECT_FALSE(field(dialog, "NewPassword")->isVisible());
    EXPECT_TRUE(field(dialog, "Password")->text().isEmpty());
}

}  // namespace
