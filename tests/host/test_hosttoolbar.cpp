// The main window's toolbar works on the current form's work context (查询 and 保存 press the
// form's hidden buttons; 新增 and 删除 only where the data set allows them), and closing the
// main window tells the forms 1126 first, so unsaved edits that would be asked about on a
// form's own close are dropped without a question.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "demonetwork.h"

namespace {

class HostToolbarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        dbPath = dir->filePath("demo.db");
        for (const DemoLogin& login : MakeDemoNetwork(dbPath)) {
            if (login.kind == QStringLiteral("二级财务中心")) {
                center = login.site;
                code = login.code;
            }
        }
        ASSERT_FALSE(center.isEmpty());
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // Exit code, with stderr in *err (and stdout in *out).
    static int run(const QString& name, const QString& script, QString* err, QString* out = nullptr) {
        const QString file = dir->filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        f.close();
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir->filePath("config"));
        host.setProcessEnvironment(env);
        host.start(BALANCE_HOST_PATH, {"-platform", "offscreen", "--connect", "embedded:" + dbPath, "--script", file});
        if (!host.waitForFinished(120000)) {
            host.kill();
            host.waitForFinished();
            *err = "timed out";
            return -1;
        }
        *err = QString::fromUtf8(host.readAllStandardError());
        if (out) *out = QString::fromUtf8(host.readAllStandardOutput());
        return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -2;
    }

    QString login() const { return "login " + center + " " + code + " demo1234\n"; }
    // The first line a script printed (the value of an unchecked sql step).
    static QString firstLine(const QString& out) { return out.split('\n').value(0).trimmed(); }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString dbPath;
    static inline QString center;
    static inline QString code;
};

TEST_F(HostToolbarTest, QueryAndSaveReachTheCurrentFormAndClosingTheHostAsksNothing) {
    const QString grid = "frm_BalanceFeeSet.DataView1.DataViewGrid";
    // Row 1's 包月费 (fee1) gets the typed digit; Enter stores it and steps down.
    const QString typeFee1 = "select " + grid + " 1\nkey " + grid + " Home\nkey " + grid + " Right\nkey " + grid +
                             " Right\nkey " + grid + " %1\nkey " + grid + " Enter\n";
    const QString sumFee1 =
        "sql \"select sum(fee1) from tab_balance_fee where center_name='" + center + "'\" expect %1\n";
    QString err;
    const int rc = run("toolbar.txt",
                       "login " + center + " " + code +
                           " demo1234\n"
                           "sql \"update tab_balance_fee set fee1=0 where center_name='" +
                           center +
                           "'\"\n"
                           "menu frm_BalanceFeeSet000\n" +
                           typeFee1.arg(7) +
                           "expect-cell frm_BalanceFeeSet.cds 1 fee1 7\n"
                           "click main.tbQuery\n"  // reads the list again: the unsaved 7 is gone
                           "expect-cell frm_BalanceFeeSet.cds 1 fee1 0\n" +
                           typeFee1.arg(7) +
                           "answer OK\n"
                           "click main.tbSave\n"
                           "expect-message 详细：数据保存成功！\n" +
                           sumFee1.arg(7) + typeFee1.arg(9) +
                           "expect-cell frm_BalanceFeeSet.cds 1 fee1 9\n"
                           "answer Cancel\n"
                           "close frm_BalanceFeeSet\n"  // the form's own close asks and stays
                           "expect-message 详细：您所做的操作并未保存，确定要关闭吗？\n"
                           "close main\n",  // an unanswered question here would fail the script
                       &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    EXPECT_FALSE(err.contains("意外的消息框")) << err.toStdString();

    // The 9 was never saved; the saved 7 is what the database holds.
    EXPECT_EQ(run("check.txt", "login " + center + " " + code + " demo1234\n" + sumFee1.arg(7), &err), 0)
        << err.toStdString();
}

TEST_F(HostToolbarTest, TheDepositConfirmationListTakesNoDeleteOrAppend) {
    const QString pending = "sql \"select count(*) from tab_balance_detail where center_name='" + center +
                            "' and balance_type='存款' and bl_confirm=0\"\n";
    QString err, out;
    ASSERT_EQ(run("pending.txt", login() + pending, &err, &out), 0) << err.toStdString();
    const QString before = firstLine(out);
    ASSERT_GT(before.toInt(), 0) << out.toStdString();

    const QString open = login() +
                         "menu frm_DepositConfirm111\n"
                         "click frm_DepositConfirm.Button2\n"
                         "select frm_DepositConfirm.DataView1.DataViewGrid 1\n";
    // Both buttons are off for this list, so the clicks are refused at once.
    EXPECT_EQ(run("delete.txt", open + "answer OK\nclick main.tbDelete\nanswer OK\nclick main.tbSave\n", &err), 1);
    EXPECT_TRUE(err.contains(":6: click main.tbDelete")) << err.toStdString();
    EXPECT_TRUE(err.contains("菜单\"删除\"不可用")) << err.toStdString();
    EXPECT_EQ(run("append.txt", open + "click main.tbAppend\n", &err), 1);
    EXPECT_TRUE(err.contains("菜单\"新增\"不可用")) << err.toStdString();

    // The save that follows finds nothing to write, and every pending deposit is still there.
    EXPECT_EQ(run("save.txt", open + "answer OK\nclick main.tbSave\nexpect-message 详细：没有任何数据！\n" + pending,
                  &err, &out),
              0)
        << err.toStdString();
    EXPECT_EQ(firstLine(out), before);
}

TEST_F(HostToolbarTest, AppendingTwiceWithoutASiteShowsOnlyTheFormsWarningAndKeepsTheRow) {
    QString err, out;
    ASSERT_EQ(run("accounts.txt",
                  login() + "sql \"select count(*) from tab_balance_account where center_name='" + center + "'\"\n",
                  &err, &out),
              0)
        << err.toStdString();
    const int accounts = firstLine(out).toInt();
    ASSERT_GT(accounts, 0);
    const int rc = run("twice.txt",
                       login() +
                           "menu frm_OpenAccount111\n"
                           "expect-rows frm_OpenAccount.cds " +
                           QString::number(accounts) +
                           "\n"
                           "click main.tbAppend\n"
                           "expect-rows frm_OpenAccount.cds " +
                           QString::number(accounts + 1) +
                           "\n"
                           "answer OK\n"
                           "click main.tbAppend\n"  // the new row has no site: the form says so and keeps it
                           "expect-message 详细：请选择开户网点！\n"
                           "expect-rows frm_OpenAccount.cds " +
                           QString::number(accounts + 1) +
                           "\n"
                           "close main\n",
                       &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    EXPECT_FALSE(err.contains("意外的消息框")) << err.toStdString();
}

TEST_F(HostToolbarTest, DumpOfAGridWritesItsVisibleColumnsInDisplayOrder) {
    const QString grid = dir->filePath("grid.tsv");
    const QString cds = dir->filePath("cds.tsv");
    QString err;
    ASSERT_EQ(run("dump.txt",
                  login() +
                      "menu frm_DepositConfirm111\n"
                      "click frm_DepositConfirm.Button2\n"
                      "dump frm_DepositConfirm.DataView1 " +
                      grid +
                      "\n"
                      "dump frm_DepositConfirm.cds " +
                      cds + "\n",
                  &err),
              0)
        << err.toStdString();
    QFile g(grid), c(cds);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
    const QStringList gridLines = QString::fromUtf8(g.readAll()).split('\n', Qt::SkipEmptyParts);
    const QStringList cdsLines = QString::fromUtf8(c.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(gridLines.size(), 1);
    EXPECT_EQ(gridLines.size(), cdsLines.size());
    EXPECT_EQ(gridLines.first(),
              "BL_CONFIRM\tSITE_NAME\tBALANCE_MAN\tBALANCE_MAN_CODE\tBALANCE_DATE\t"
              "BALANCE_CONFIRM_MONEY\tREMARK");
    // The data set itself gives every field, the key too.
    EXPECT_TRUE(cdsLines.first().startsWith("GUID\t")) << cdsLines.first().toStdString();
    EXPECT_EQ(gridLines.at(1).split('\t').size(), 7);
}

}  // namespace
