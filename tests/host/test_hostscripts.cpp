// balance-host --script on the offscreen platform against a small demo network built by
// balance-db demo: logins, menu picks, the module's messages, modal dialogs driven from the
// script, and how failures are reported.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include "hostscriptfixture.h"

namespace {

using HostScriptTest = HostScriptFixture;

// The head office has no accounts, so the deposit form refuses with a message instead of opening.
// Each answer stands before the menu line that needs it, because a message box with no answer
// waiting fails the script.
TEST_F(HostScriptTest, MenuPicksGiveTheModulesMessages) {
    const QString hq = logins.value("总部").site;
    const RunResult r = run("# the head office holds no account of its own\n" + loginLine("总部") +
                            "sql \"select count(*) from tab_balance_account where site_name='" + hq +
                            "'\" expect 0\n"
                            "answer OK\n"
                            "menu frm_BalanceQry2000\n"
                            "expect-message 详细：此窗体不存在！\n"
                            "answer OK\n"
                            "menu frm_BalanceDeposit000\n"
                            "expect-message 详细：您所在网点没有任何开户记录！\n"
                            "menu frm_BalanceDeposit2000      # silent\n"
                            "answer OK\n"
                            "menu abc\n"
                            "expect-message 详细：此窗体不存在！\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The steps are the login, one sql, three answers, four menu picks and three expected
    // messages, 12 in all. The line starting with # is not counted.
    EXPECT_TRUE(r.out.contains("脚本通过：12步")) << r.out.toStdString();
}

// The lines after each menu pick act on the form that pick opened, so the script has to go on
// while the dialog's own loop is still running. If it waited for the menu pick to return, the
// close line would never be reached. The sql at the end shows that the script carries on normally
// once both forms are closed.
TEST_F(HostScriptTest, ModalVoucherIsDrivenWhileItsLoopRuns) {
    const QString site = logins.value("网点").site;
    const RunResult r = run(loginLine("网点") +
                            "menu frm_BalanceDeposit000\n"
                            "screenshot frm_BalanceDeposit " +
                            dir->filePath("voucher.png") +
                            "\n"
                            "close frm_BalanceDeposit\n"
                            "menu frm_OpenAccount111\n"
                            "screenshot main " +
                            dir->filePath("main.png") +
                            "\n"
                            "close frm_OpenAccount\n"
                            "sql \"select count(*) from tab_site where site_name='" +
                            site + "'\" expect 1\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir->filePath("voucher.png")));
    EXPECT_TRUE(QFile::exists(dir->filePath("main.png")));
}

TEST_F(HostScriptTest, FailingStepExitsOneWithItsLine) {
    const RunResult r = run(loginLine("网点") +
                            "\n"
                            "answer OK\n"
                            "menu frm_BalanceQry2000\n"
                            "expect-message 详细：别的消息！\n"
                            "menu frm_OpenAccount111\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(":5: expect-message 详细：别的消息！")) << r.err.toStdString();
    // The report also gives the text that was really shown, so that a wrong expectation can be
    // corrected from the output alone.
    EXPECT_TRUE(r.err.contains("消息框是\"详细：此窗体不存在！\"")) << r.err.toStdString();
}

TEST_F(HostScriptTest, UnansweredMessageBoxFailsWithItsText) {
    const RunResult r = run(loginLine("网点") + "menu frm_Nothing000\nmenu frm_OpenAccount111\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(":2: menu frm_Nothing000")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("详细：此窗体不存在！")) << r.err.toStdString();
}

TEST_F(HostScriptTest, FiveWrongPasswordsLockTheEmployee) {
    const Login l = logins.value("二级网点");
    QString script;
    // The loop counts down the tries that are left: the first wrong password leaves 4, the fourth
    // leaves 1. The two-argument arg() fills %1 and %2 in one pass, and the following arg(i) fills
    // both places of %3, in the password and in the message.
    for (int i = 4; i >= 1; --i)
        script +=
            QString("login-refused %1 %2 wrong%3 \"密码错误！再错%3次将锁定15分钟。\"\n").arg(l.site, l.code).arg(i);
    // The fifth wrong password sets the lock, so from here even the right one, demo1234, is
    // refused.
    script += QString("login-refused %1 %2 wrong0\n").arg(l.site, l.code);
    script += QString("login-refused %1 %2 demo1234\n").arg(l.site, l.code);
    // No login has succeeded in this script, yet sql still runs: it needs the connection only,
    // while a menu pick needs a login.
    script += QString("sql \"select count(*) from tab_employee where employee_code='%1'\" expect 1\n").arg(l.code);
    const RunResult r = run(script);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    // And the right password is told why it is refused.
    const RunResult again = run(QString("login %1 %2 demo1234\n").arg(l.site, l.code));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("已锁定")) << again.err.toStdString();
}

// A password an administrator gave: the login is refused until the employee's own change, which
// is the login; the given password opens nothing after it.
TEST_F(HostScriptTest, AGivenPasswordIsChangedBeforeTheLogin) {
    const Login l = logins.value("总部");
    QProcess reset;
    reset.start(BALANCE_DB_PATH, {"employee", "set-password", dbPath, l.code});
    reset.write("Given-Pass-1\n");
    // The tool reads the password from standard input; closing the channel marks the end of that
    // input.
    reset.closeWriteChannel();
    ASSERT_TRUE(reset.waitForFinished(60000));
    ASSERT_EQ(reset.exitCode(), 0) << reset.readAllStandardError().toStdString();
    // The refused login passes as a step, and the script then fails on the new password, which is
    // shorter than 8 characters. The failed change must leave the given password in force, because
    // the next run uses it as the old one.
    const RunResult r = run(QString("login-refused %1 %2 Given-Pass-1\n"
                                    "change-password %1 %2 Given-Pass-1 short\n")
                                .arg(l.site, l.code));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("修改密码被拒绝：新密码不符合要求：密码至少要有 8 个字符")) << r.err.toStdString();
    const RunResult changed =
        run(QString("change-password %1 %2 Given-Pass-1 demo1234-own\n"
                    "sql \"select count(*) from tab_employee where employee_code='%2'\" expect 1\n")
                .arg(l.site, l.code));
    EXPECT_EQ(changed.exitCode, 0) << changed.err.toStdString();
    // After the change the given password is just a wrong one. The message says 4 tries are left
    // out of 5, so the earlier refusals of this password were not counted towards the lock.
    const RunResult old = run(QString("login-refused %1 %2 Given-Pass-1 \"密码错误！再错4次将锁定15分钟。\"\n"
                                      "login %1 %2 demo1234-own\n")
                                  .arg(l.site, l.code));
    EXPECT_EQ(old.exitCode, 0) << old.err.toStdString();
}

TEST_F(HostScriptTest, BadScriptsAreRefusedClearly) {
    RunResult r = run("login a b\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("用法：login SITE EMPLOYEE_CODE PASSWORD")) << r.err.toStdString();

    r = run("frobnicate now\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("不认识的命令\"frobnicate\"")) << r.err.toStdString();

    // The second text has no command word before the open quote, so the quote has to be reported
    // ahead of any complaint about an unknown command.
    for (const char* unclosed : {"set x.y \"unclosed\n", "\"unclosed\n"}) {
        r = run(unclosed);
        EXPECT_EQ(r.exitCode, 1) << unclosed;
        EXPECT_TRUE(r.err.contains("引号没有结束")) << r.err.toStdString();
    }

    // Every line is checked before the first runs: the query on line 1 prints nothing.
    r = run("sql \"select 42 from dual\"\nclick a.b 1 2 3\n");
    EXPECT_EQ(r.exitCode, 1);
    // click takes one to three arguments and gets four here. The report puts the line number and
    // the line first, then the reason, indented on a line of its own.
    EXPECT_TRUE(r.err.contains(":2: click a.b 1 2 3\n  参数个数不对，用法：click FORM.COMPONENT [ROW [FIELD]]"))
        << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("42")) << r.out.toStdString();

    // This line is well formed, so it passes the check made beforehand and fails only when it runs
    // without a login.
    r = run("menu frm_OpenAccount111\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("还没有登录")) << r.err.toStdString();
}

TEST_F(HostScriptTest, WithoutADisplayItSaysHowToReachIt) {
    const RunResult r = run("", {}, false);
    // Exit code 2 means the host could not start its work; a script that fails gives 1.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("-platform vnc:")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("-platform offscreen --script")) << r.err.toStdString();
}

TEST_F(HostScriptTest, LinesRunOneAfterAnotherSoWaitReallyWaits) {
    const QString now = "sql \"select to_char(sysdate,'hh24:mi:ss') from dual\"\n";
    const RunResult r = run(loginLine("网点") + now + "wait 1500\n" + now);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Only lines that are wholly a time are kept, so other output of the host cannot be taken for
    // a clock reading.
    const QStringList times =
        r.out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$"));
    ASSERT_EQ(times.size(), 2) << r.out.toStdString();
    // The clock gives whole seconds, so a wait of 1.5 seconds can show as 1 or 2: from 0.2 to 1.7
    // the difference is 1, from 0.9 to 2.4 it is 2. That is why the test asks for at least 1.
    int seconds = QTime::fromString(times[0], "hh:mm:ss").secsTo(QTime::fromString(times[1], "hh:mm:ss"));
    // From 23:59:59 to 00:00:01 secsTo gives -86398, and adding a day of 86400 seconds makes it 2.
    if (seconds < 0) seconds += 24 * 3600;  // over midnight
    // The second clock reading comes after the wait, not from inside it.
    EXPECT_GE(seconds, 1) << r.out.toStdString();

    const RunResult bad = run("wait soon\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("\"soon\"不是毫秒数")) << bad.err.toStdString();
}

TEST_F(HostScriptTest, ClosingTheMainWindowLeavesTheRestOfTheScriptToRun) {
    // The lines after `close main` still run (the connection outlives the window) and count.
    RunResult r = run(loginLine("网点") + "close main\nsql \"select 1 from dual\" expect 1\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("脚本通过：3步")) << r.out.toStdString();

    r = run(loginLine("网点") +
            "close main\nsql \"select 1 from dual\" expect 1\nsql \"select 1 from dual\" expect 2\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(":4: sql \"select 1 from dual\" expect 2")) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("脚本通过")) << r.out.toStdString();
}

TEST_F(HostScriptTest, TheLoginLockIsConfiguredForTheEmbeddedServer) {
    const Login l = logins.value("分拨中心");
    ASSERT_FALSE(l.site.isEmpty());
    const QString config = writeFile("lock.ini", "[login]\nlock_after=2\nlock_seconds=120\n");
    // With lock_after=2 the first wrong password leaves one try, and 120 seconds are announced as
    // 2 minutes. The second one locks, so the right password on the third line is refused.
    const RunResult r = run(QString("login-refused %1 %2 wrong \"密码错误！再错1次将锁定2分钟。\"\n"
                                    "login-refused %1 %2 wrong\n"
                                    "login-refused %1 %2 demo1234\n")
                                .arg(l.site, l.code),
                            {"--config", config});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const RunResult locked = run(QString("login %1 %2 demo1234\n").arg(l.site, l.code), {"--config", config});
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_TRUE(locked.err.contains("已锁定")) << locked.err.toStdString();

    // A value that cannot be used stops the program before anything happens.
    for (const char* bad : {"lock_after=0", "lock_seconds=soon", "lock_after=-3"}) {
        const RunResult refused =
            run("login a b c\n", {"--config", writeFile("bad.ini", QString("[login]\n") + bad + "\n")});
        EXPECT_EQ(refused.exitCode, 2) << bad;
        // section() cuts out the key before the equals sign, such as lock_after from lock_after=0;
        // the error has to name it.
        EXPECT_TRUE(refused.err.contains(QString(bad).section('=', 0, 0))) << refused.err.toStdString();
    }
}

#ifdef BALANCE_SERVER_PATH
TEST_F(HostScriptTest, TheLoginLockIsConfiguredForBalanceServer) {
    const Login l = logins.value("免单号网点");
    ASSERT_FALSE(l.site.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The host is given the same value further down, so that both ends of the connection agree on
    // it.
    env.insert("BALANCE_LOGIN_PASSWORD", "service-pw");

    // A value that cannot be used: the server says which and does not start.
    {
        QProcess server;
        server.setProcessEnvironment(env);
        server.start(BALANCE_SERVER_PATH, {"--db", dbPath, "--port", "0", "--config",
                                           writeFile("server-bad.ini", "[login]\nlock_seconds=0\n")});
        ASSERT_TRUE(server.waitForFinished(30000));
        // The server reports an unusable configuration with exit code 1, where the host uses 2.
        EXPECT_EQ(server.exitCode(), 1);
        EXPECT_TRUE(server.readAllStandardError().contains("login/lock_seconds"));
    }

    QProcess server;
    server.setProcessEnvironment(env);
    // Port 0 lets the system pick a free port, so test runs cannot collide, but the number then
    // has to be read from the server's output.
    server.start(BALANCE_SERVER_PATH, {"--db", dbPath, "--port", "0", "--config",
                                       writeFile("server.ini", "[login]\nlock_after=3\nlock_seconds=60\n")});
    ASSERT_TRUE(server.waitForStarted());
    QString banner;
    // The first line may arrive in pieces, so they are joined until a line end is seen. If the
    // server ends or stays silent for 30 seconds the loop stops, and the check of the port below
    // fails with whatever was printed.
    while (!banner.contains('\n') && server.waitForReadyRead(30000))
        banner += QString::fromUtf8(server.readAllStandardOutput());
    const QRegularExpressionMatch port = QRegularExpression(":(\\d+)\\s*$").match(banner.trimmed());
    ASSERT_TRUE(port.hasMatch()) << banner.toStdString();

    // The host gets no --config here, so the limits in the messages come from the server: three
    // tries, and 60 seconds shown as 1 minute. The third wrong password locks, and the right one
    // is then refused.
    const RunResult r =
        run(QString("login-refused %1 %2 wrong \"密码错误！再错2次将锁定1分钟。\"\n"
                    "login-refused %1 %2 wrong \"密码错误！再错1次将锁定1分钟。\"\n"
                    "login-refused %1 %2 wrong\n"
                    "login-refused %1 %2 demo1234\n")
                .arg(l.site, l.code),
            {"--connect", "tcp://127.0.0.1:" + port.captured(1)}, true, {{"BALANCE_LOGIN_PASSWORD", "service-pw"}});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    server.terminate();
    // Waiting here makes sure the process has ended before its QProcess goes out of scope.
    EXPECT_TRUE(server.waitForFinished(30000));
}
#endif

}  // namespace
