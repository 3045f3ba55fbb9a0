// The runner's commands for what a clerk reads and does, each on a real form of the module
// through the real program: each passes on what the form shows and fails, naming the line
// and the reason, on what it does not.
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "hostscriptfixture.h"

namespace {

// The kind of demo login, which loginLine takes and logins is keyed by. The site name that the
// queries compare with center_name is a different value, read from logins.value(kCenter).site.
const QString kCenter = QStringLiteral("二级财务中心");
// The mouse, type, key and expect-state lines name the grid itself, while expect-cell, expect-rows
// and dump name the DataView around it, without the last part of this path.
const QString kGrid = QStringLiteral("frm_OpenAccount.DataView1.DataViewGrid");

// The expected line numbers in these tests rest on loginLine giving one script line and the menu
// line being the second. A line added to accountForm shifts the number in each expectFailure built
// on it.
class ScriptCommandTest : public HostScriptFixture {
protected:
    // 帐户管理 at the center: two lines, so a line after them is line 3.
    static QString accountForm() { return loginLine(kCenter) + "menu frm_OpenAccount111\n"; }
};

// line is one script line without its newline, which the loops append. reason is a fragment of the
// message, so a case quotes as much as it wants to pin down.
struct FailingLine {
    QString line;
    QString reason;
};

TEST_F(ScriptCommandTest, TextsItemsStatesAndFocusAreReadAsShown) {
    // The expected choices come from the database: 全部 first, then the distinct area names in
    // order, joined by the bar that expect-items separates items with. The order by matters
    // because expect-items compares the order too.
    const QString areas =
        (QStringList{"全部"} +
         sqlColumn("select distinct AREA_NAME from TAB_SITE where AREA_NAME is not null order by AREA_NAME"))
            .join('|');
    // At least one area must follow 全部. With none, areas would be just 全部, and the case below that
    // expects this single item to be refused would pass instead.
    ASSERT_GT(areas.count('|'), 0);
    // Panel1 is hidden and still gives its text, so expect-text does not depend on visibility.
    // After the click into a REMARK cell, expect-focus accepts DataView1, which holds the grid.
    // Setting the combo box to the 全部 it already shows still moves the focus there.
    const RunResult r = run(accountForm() +
                            "expect-text frm_OpenAccount 帐户管理\n"
                            "expect-text main.StatusForm 帐户管理\n"
                            "expect-text frm_OpenAccount.DataView1.Panel1 在这里描述您下面的表的意义\n"
                            "expect-state frm_OpenAccount.DataView1.Panel1 hidden\n"
                            "expect-text frm_OpenAccount.PageControl1 帐户信息\n"
                            "expect-items frm_OpenAccount.PageControl1 帐户信息|下级开户帐户\n"
                            "expect-items frm_OpenAccount.DBComboBoxEh2 " +
                            areas +
                            "\n"
                            "expect-text frm_OpenAccount.DBComboBoxEh2 全部\n"
                            "expect-text frm_OpenAccount.Button3 批量启用\n"
                            "expect-state frm_OpenAccount.Button1 hidden\n"
                            "expect-state frm_OpenAccount.Button3 visible\n"
                            "expect-state frm_OpenAccount.Button3 enabled\n"
                            "expect-state frm_OpenAccount.DBNumberEditEh1 readonly\n"
                            "expect-state " +
                            kGrid +
                            " editable\n"
                            "click " +
                            kGrid +
                            " 1 REMARK\n"
                            "expect-focus frm_OpenAccount.DataView1\n"
                            "set frm_OpenAccount.DBComboBoxEh2 全部\n"
                            "expect-focus frm_OpenAccount.DBComboBoxEh2\n"
                            "close frm_OpenAccount\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    // When the items differ and none of the expected ones is missing, the message quotes the whole
    // list shown, so this reason needs the same areas string as the passing run.
    const QString shownAreas = QString("的选项是\"%1\"").arg(areas);
    // expect-text compares the whole text: 帐户 is refused though 帐户管理 begins with it. For
    // expect-items an item that is not there is named as missing, while a swapped order or a list
    // that is too short gets the full list shown. Words that are no state, and components without
    // text, items or a read-only state, have reasons of their own.
    const QList<FailingLine> cases = {
        {"expect-text frm_OpenAccount 帐户", "\"frm_OpenAccount\"显示\"帐户管理\"，应为\"帐户\""},
        {"expect-text frm_OpenAccount.PageControl1 下级开户帐户", "显示\"帐户信息\""},
        {"expect-text main.StatusForm 帐户", "\"main.StatusForm\"显示\"帐户管理\"，应为\"帐户\""},
        {"expect-state frm_OpenAccount.DataView1.Panel1 visible", "不是visible"},
        {"expect-items frm_OpenAccount.PageControl1 帐户信息|下级开户帐户|明细", "缺少\"明细\""},
        {"expect-items frm_OpenAccount.PageControl1 下级开户帐户|帐户信息", "的选项是\"帐户信息|下级开户帐户\"，应为"},
        {"expect-items frm_OpenAccount.DBComboBoxEh2 全部", shownAreas},
        {"expect-state frm_OpenAccount.Button1 visible", "\"frm_OpenAccount.Button1\"不是visible"},
        {"expect-state frm_OpenAccount.DBNumberEditEh1 editable", "不是editable"},
        {"expect-state " + kGrid + " readonly", "不是readonly"},
        {"expect-state frm_OpenAccount.Button3 asleep",
         "状态只能是enabled、disabled、visible、hidden、readonly或editable"},
        {"expect-state frm_OpenAccount.Button3 readonly", "没有只读状态"},
        {"expect-focus frm_OpenAccount.DBComboBoxEh2", "焦点不在\"frm_OpenAccount.DBComboBoxEh2\""},
        {"expect-text frm_OpenAccount.cds 帐户", "没有文字"},
        {"expect-items frm_OpenAccount.Button3 批量启用", "没有选项"},
        {"expect-text frm_OpenAccount.NoSuchBox x", "中没有组件\"NoSuchBox\""},
    };
    for (const FailingLine& c : cases) expectFailure(accountForm() + c.line + "\n", 3, c.reason, qPrintable(c.line));
}

TEST_F(ScriptCommandTest, NumberAndDateBoxesReadAsShown) {
    // The two boxes span the whole of today, from 00:00:00 to 23:59:59. In the script the text
    // stands in quotes because a blank separates arguments, and date and time must arrive as one.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const RunResult r = run(loginLine(kCenter) +
                            "menu frm_DepositConfirm111\n"
                            "expect-text frm_DepositConfirm.DBDateTimeEditEh1 \"" +
                            today +
                            " 00:00:00\"\n"
                            "expect-text frm_DepositConfirm.DBDateTimeEditEh2 \"" +
                            today +
                            " 23:59:59\"\n"
                            "close frm_DepositConfirm\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The click on DBEditEh5 takes the focus out of the number box before its text is read, so
    // 1234.5 is what the box shows once it has been left, not only while it is being edited.
    const RunResult voucher = run(loginLine("网点") +
                                  "menu frm_BalanceDeposit000\n"
                                  "set frm_BalanceDeposit.DBNumberEditEh2 1234.5\n"
                                  "click frm_BalanceDeposit.DBEditEh5\n"
                                  "expect-focus frm_BalanceDeposit.DBEditEh5\n"
                                  "expect-text frm_BalanceDeposit.DBNumberEditEh2 1234.5\n"
                                  "type frm_BalanceDeposit.DBEditEh5 \"银行回单 7\"\n"
                                  "expect-text frm_BalanceDeposit.DBEditEh5 \"银行回单 7\"\n"
                                  "close frm_BalanceDeposit\n");
    EXPECT_EQ(voucher.exitCode, 0) << voucher.err.toStdString();
    // The date alone is only the beginning of what the box shows, so it must be refused. The
    // reason quotes both texts, with and without the time.
    expectFailure(loginLine(kCenter) + "menu frm_DepositConfirm111\nexpect-text frm_DepositConfirm.DBDateTimeEditEh1 " +
                      today + "\n",
                  3, QString("显示\"%1 00:00:00\"，应为\"%1\"").arg(today));
}

TEST_F(ScriptCommandTest, EveryMessageIsCheckedWithItsCaptionAndIcon) {
    // 保存 with nothing changed warns twice; a menu code without a form is an error of the
    // module entry with its own caption.
    const QString twoWarnings = accountForm() +
                                "answer OK\nclick frm_OpenAccount.Button1\n"
                                "answer OK\nclick frm_OpenAccount.Button1\n";  // lines 3-6
    // expect-caption and expect-icon look at the latest box and leave the messages unread, so
    // expect-messages still finds both warnings after them. It then uses them up, which is why the
    // bare expect-messages that follows, meaning none, passes. Each answer is given ahead of the
    // line that raises its box.
    const RunResult r = run(twoWarnings +
                            "expect-caption 帐户管理\n"
                            "expect-icon warning\n"
                            "expect-messages 详细：没有任何数据！ 详细：没有任何数据！\n"
                            "expect-messages\n"
                            "answer OK\n"
                            "menu frm_Nothing000\n"
                            "expect-message 详细：此窗体不存在！\n"
                            "expect-caption DLL调用\n"
                            "expect-icon error\n"
                            "expect-messages\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    // Repeated messages count one by one: two equal warnings do not satisfy a line that names the
    // text once. A bare expect-messages is refused while unread messages remain, and an icon word
    // outside the four is answered with the list of those allowed.
    const QList<FailingLine> cases = {
        {"expect-messages 详细：没有任何数据！",
         "出现的消息框是\"详细：没有任何数据！\"、\"详细：没有任何数据！\"，应为\"详细：没有任何数据！\""},
        {"expect-messages", "出现的消息框是\"详细：没有任何数据！\"、\"详细：没有任何数据！\"，应为（没有）"},
        {"expect-caption 结算系统", "消息框\"详细：没有任何数据！\"的标题是\"帐户管理\"，应为\"结算系统\""},
        {"expect-icon information", "的图标是warning，应为information"},
        {"expect-icon loud", "图标只能是warning、information、question或error"},
    };
    for (const FailingLine& c : cases) expectFailure(twoWarnings + c.line + "\n", 7, c.reason, qPrintable(c.line));
    // Checked once, the messages are not seen again; captions need a box at all.
    expectFailure(twoWarnings + "expect-message 详细：没有任何数据！\nexpect-messages 详细：没有任何数据！\n", 8,
                  "出现的消息框是（没有），应为\"详细：没有任何数据！\"");
    expectFailure(accountForm() + "expect-caption 帐户管理\n", 3, "还没有出现过消息框");
}

TEST_F(ScriptCommandTest, DoubleClickDrillsDownToTheSitesOwnAccounts) {
    // At the head office some listed sites are centers holding accounts themselves: find one
    // in the list as the grid shows it.
    const QString form = loginLine("总部") + "menu frm_OpenAccount111\n";
    // The dump tells the test which row number a site has in the grid, since the script's dblclick
    // takes a row number and not a site name.
    const QString list = dir->filePath("accounts.tsv");
    ASSERT_EQ(run(form + "dump frm_OpenAccount.DataView1 " + list + "\n").exitCode, 0);
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first line holds the column names, so lines[i] is grid row i, counted from 1 as the
    // script counts. Dropping empty parts removes the one after the last newline.
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // indexOf gives -1 when the column is not in the dump, and the check below stops the test
    // before that is used as an index.
    const int siteColumn = int(lines.first().split('\t').indexOf("SITE_NAME"));
    ASSERT_GE(siteColumn, 0);
    // Zero means not found, because grid rows start at 1. It also keeps the loop going, so the
    // first match ends the search.
    int row = 0;
    QString held;
    for (int i = 1; i < lines.size() && row == 0; ++i) {
        // Empty cells are kept in this split, unlike in the split into lines. Without them a later
        // value would slide left and siteColumn would point at the wrong cell.
        const QString site = lines[i].split('\t').value(siteColumn);
        // held is overwritten for each site tried. When the loop stops at a match it still belongs
        // to that row, and it becomes the row count expected after the drill-down.
        held = sqlColumn("select count(*) from tab_balance_account where center_name='" + site + "' and bl_open=1")
                   .value(0);
        if (held.toInt() > 0) row = i;
    }
    ASSERT_GT(row, 0) << "no listed site holds accounts of its own";

    // The check for 0 rows before the double click shows that the accounts counted afterwards were
    // brought by it and were not there already.
    const RunResult r = run(form +
                            "expect-rows frm_OpenAccount.cdsAccount 0\n"
                            "dblclick " +
                            kGrid + " " + QString::number(row) +
                            " SITE_NAME\n"
                            "expect-text frm_OpenAccount.PageControl1 下级开户帐户\n"
                            "expect-rows frm_OpenAccount.DataView2 " +
                            held + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    // A column the data does not have and one that is there but not shown, such as CUR_MONEY, get
    // different reasons. A row number is accepted only for an open grid, and a dataset like cds
    // cannot take the mouse.
    const QList<FailingLine> cases = {
        {"dblclick " + kGrid + " 999", "行号\"999\"不在1到"},
        {"dblclick " + kGrid + " 1 NO_SUCH_FIELD", "中没有列\"NO_SUCH_FIELD\""},
        {"dblclick " + kGrid + " 1 CUR_MONEY", "的列\"CUR_MONEY\"没有显示"},
        {"dblclick frm_OpenAccount.Button3 1", "\"frm_OpenAccount.Button3\"不是打开的表格，不能指定行"},
        {"hover frm_OpenAccount.cds", "不能用鼠标操作"},
    };
    for (const FailingLine& c : cases) expectFailure(form + c.line + "\n", 3, c.reason, qPrintable(c.line));
}

TEST_F(ScriptCommandTest, AMouseTickIsPostedWhenTheMouseMovesOn) {
    const QString center = logins.value(kCenter).site;
    // Begins at from so that one condition serves the counts before and after saving.
    // trunc(sysdate) is midnight today by the database's clock.
    const QString pendingToday = "from tab_balance_detail where center_name='" + center +
                                 "' and BALANCE_TYPE='存款' and BL_CONFIRM=0 and balance_date>=trunc(sysdate)";
    const int pending = sqlColumn("select count(*) " + pendingToday).value(0).toInt();
    // Two rows are the least that will do: row 1 is ticked and the mouse then has to move to row
    // 2.
    ASSERT_GE(pending, 2) << "the demo gives the center deposits to confirm today";
    const QString tick = loginLine(kCenter) +
                         "menu frm_DepositConfirm111\n"
                         "click frm_DepositConfirm.Button2\n"
                         "click frm_DepositConfirm.DataView1.DataViewGrid 1 BL_CONFIRM\n"  // line 4
                         "expect-cell frm_DepositConfirm.DataView1 1 BL_CONFIRM 1\n"
                         "expect-state frm_DepositConfirm.DataView1.DataViewGrid disabled\n";  // in edit
    // Moving to row 2 posts row 1: CONFIRM_SITE is filled in and the grid is enabled again. Only
    // then is it saved, and the confirmed deposit leaves the list, so 3 pending would become 2.
    const RunResult r = run(tick +
                            "hover frm_DepositConfirm.DataView1.DataViewGrid 2 REMARK\n"
                            "expect-cell frm_DepositConfirm.DataView1 1 CONFIRM_SITE " +
                            center +
                            "\n"
                            "expect-state frm_DepositConfirm.DataView1.DataViewGrid enabled\n"
                            "answer OK\n"
                            "click main.tbSave\n"
                            "expect-message 详细：数据保存成功！\n"
                            "expect-rows frm_DepositConfirm.DataView1 " +
                            QString::number(pending - 1) + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The table is counted as well as the grid, which shows that exactly one deposit was confirmed
    // in the database and not merely hidden from the list.
    EXPECT_EQ(sqlColumn("select count(*) " + pendingToday).value(0).toInt(), pending - 1);

    // Without the move the tick is still in edit.
    expectFailure(tick + "expect-cell frm_DepositConfirm.DataView1 1 CONFIRM_SITE " + center + "\n", 7,
                  "第1行CONFIRM_SITE是\"\"，应为\"" + center + "\"");
}

TEST_F(ScriptCommandTest, TypingIntoAGridCellIsTheClerksTyping) {
    const QString center = logins.value(kCenter).site;
    // The keys -, 5 and 0 must add up to -50; if a key reopened the editor, the earlier ones would
    // be lost. The remark goes into row 2, beside the -300, and one click on Button1 saves the
    // changes of both rows.
    const RunResult r = run(accountForm() + "click " + kGrid +
                            " 2 CLOSE_MONEY\n"
                            "type " +
                            kGrid +
                            " -300\n"
                            "expect-focus " +
                            kGrid +
                            "\n"  // the cell editor is inside the grid
                            "key " +
                            kGrid +
                            " Enter\n"
                            "expect-cell frm_OpenAccount.DataView1 2 CLOSE_MONEY -300\n"
                            // Key by key: each goes into the open editor, none closes it.
                            "click " +
                            kGrid +
                            " 3 CLOSE_MONEY\n"
                            "key " +
                            kGrid +
                            " -\n"
                            "key " +
                            kGrid +
                            " 5\n"
                            "key " +
                            kGrid +
                            " 0\n"
                            "key " +
                            kGrid +
                            " Enter\n"
                            "expect-cell frm_OpenAccount.DataView1 3 CLOSE_MONEY -50\n"
                            "click " +
                            kGrid +
                            " 2 REMARK\n"
                            "type " +
                            kGrid +
                            " \"月结 备注\"\n"
                            "key " +
                            kGrid +
                            " Enter\n"
                            "answer OK\n"
                            "click frm_OpenAccount.Button1\n"
                            "expect-message 详细：数据保存成功！\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Both values are asked for in one condition, so the count is 1 only if the amount and the
    // remark landed in the same record.
    EXPECT_EQ(sqlColumn("select count(*) from tab_balance_account where center_name='" + center +
                        "' and close_money=-300 and remark='月结 备注'")
                  .value(0),
              "1");
    EXPECT_EQ(
        sqlColumn("select count(*) from tab_balance_account where center_name='" + center + "' and close_money=-50")
            .value(0),
        "1");

    // Keys into a box that takes none fail the line rather than vanish.
    expectFailure(accountForm() + "type frm_OpenAccount.DBNumberEditEh1 -300\n", 3, "组件\"DBNumberEditEh1\"是只读的");
    // A disabled box is refused with another reason than the read-only one above, so the message
    // tells the two apart.
    expectFailure(loginLine(kCenter) + "menu frm_BalanceFeeSet000\ntype frm_BalanceFeeSet.DBLookupComboboxEh7 x\n", 3,
                  "组件\"DBLookupComboboxEh7\"不可用");
}

TEST_F(ScriptCommandTest, IniValuesAndOpenedAddresses) {
    // A copy of the program in a folder of its own: its INI files are under that folder.
    const QString bin = dir->filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString host = bin + "/balance-host";
    // QFile::copy does not overwrite an existing file and returns false, so anything already at
    // this path has to go first.
    QFile::remove(host);
    ASSERT_TRUE(QFile::copy(BALANCE_HOST_PATH, host));
    // From here on the runs must use the copy, so that the relative WindowsIni paths in the script
    // mean the folder under bin.
    hostPath = host;
    // The address contains an equals sign itself, so the value has to be read from the first one
    // to the end of the line.
    const QString url = writeFile("Url.ini", "[k1]\nGUID=k1\nUrl=http://127.0.0.1:9/pay?out_trade_no=k1\n");
    // The dot at the end belongs to the section name, as the brackets in the expected message
    // show.
    const QString layout = "frm_OpenAccount.DataView1.DataViewGrid.";
    // Section and key names match whatever their case: K1 finds k1, and the layout section is
    // found in capitals. A section that is not there, like k2, satisfies an expected empty value.
    const RunResult r = run(accountForm() +
                            "close frm_OpenAccount\n"  // the grid's layout is stored
                            "ini WindowsIni/Balance.ini " +
                            layout +
                            " site_name 100\n"
                            "ini WindowsIni/Balance.ini FRM_OPENACCOUNT.DATAVIEW1.DATAVIEWGRID. FieldIndex "
                            "BL_OPEN;SITE_NAME;START_DATE;CONFIRM_MONEY;WATCH_MONEY;CLOSE_MONEY;BL_JUDGE_WATCH;"
                            "BL_NOT_NOTICE;ABATE_TIME;REMARK;\n"
                            "ini " +
                            url +
                            " K1 url http://127.0.0.1:9/pay?out_trade_no=k1\n"
                            "ini " +
                            url + " k2 Url \"\"\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Confirms that the file was written beside the copy, where the relative path of the ini lines
    // was resolved.
    EXPECT_TRUE(QFileInfo::exists(bin + "/WindowsIni/Balance.ini"));

    // An entry that is not there is reported as such when a value is expected, and a file that is
    // not there has its own reason.
    const QList<FailingLine> cases = {
        {"ini WindowsIni/Balance.ini " + layout + " site_name 99",
         "WindowsIni/Balance.ini中[" + layout + "] site_name是\"100\"，应为\"99\""},
        {"ini WindowsIni/Balance.ini " + layout + " no_such_key 1", "no_such_key是没有这一项，应为\"1\""},
        {"ini WindowsIni/Nothing.ini a b c", "/WindowsIni/Nothing.ini\"不存在"},
        {"ini " + url + " k1 url http://elsewhere",
         "是\"http://127.0.0.1:9/pay?out_trade_no=k1\"，应为\"http://elsewhere\""},
        // 帐户管理 opens no address: nothing for expect-url to find.
        {"expect-url http://", "没有打开新的网址，应以\"http://\"开头"},
    };
    for (const FailingLine& c : cases)
        expectFailure(accountForm() + "close frm_OpenAccount\n" + c.line + "\n", 4, c.reason, qPrintable(c.line));
    // The checks since the switch do not return from the test when they fail, so this line is
    // still reached and the path is put back.
    hostPath = BALANCE_HOST_PATH;
}

TEST_F(ScriptCommandTest, ExpectExitHoldsOnlyWhenTheProgramEndsAsTheLineBeforeMakesIt) {
    // 退出 ends the program; closing the main window alone does not under a script.
    for (const char* tail : {"click main.actExit\nexpect-exit\n", "click main.actExit\nexpect-exit 0\n"}) {
        // Without a number expect-exit accepts the 0 that 退出 ends with; with a number the code
        // must be equal. The four steps reported are the login, the menu, the click and
        // expect-exit itself.
        const RunResult r = run(accountForm() + tail);
        EXPECT_EQ(r.exitCode, 0) << tail << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("脚本通过：4步")) << tail << r.out.toStdString();
    }
    expectFailure(accountForm() + "click main.actExit\nexpect-exit 3\n", 4, "程序的退出码是0，应为3");
    expectFailure(accountForm() + "close main\nexpect-exit\n", 4, "程序没有退出");
    // An exit that no expect-exit awaits is a failure even with code 0. It is reported at the
    // first line that did not run, with the number of lines left over.
    expectFailure(accountForm() + "click main.actExit\nsql \"select 1 from dual\" expect 1\n", 4,
                  "程序在脚本结束前退出（退出码0），从这一行起1行没有运行");

    // Refused before anything runs.
    const RunResult early = run("sql \"select 42 from dual\"\nexpect-exit\nclose main\n");
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_TRUE(early.err.contains(":2: expect-exit\n  expect-exit只能是脚本的最后一行")) << early.err.toStdString();
    EXPECT_FALSE(early.out.contains("42")) << "no line ran";
    // The code has to be an integer, and a word in its place also ends the run with exit code 1.
    const RunResult code = run(loginLine(kCenter) + "expect-exit soon\n");
    EXPECT_EQ(code.exitCode, 1);
    EXPECT_TRUE(code.err.contains("退出码\"soon\"不是整数")) << code.err.toStdString();
}

}  // namespace
