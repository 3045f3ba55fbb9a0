// Account management driven through its widgets against a real database; every check of
// what was saved reads the database back.
#include <formtest/formtest.h>

#include "frame_DataView.h"
#include "ufrm_OpenAccount.h"
#include "ufrm_SiteSelect.h"

#include <platform/dbcheckboxeh.h>
#include <platform/dbgridheader.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbnumberediteh.h>

#include <bstore/database.h>
#include <platform/socketconnection.h>

#include <QAbstractButton>
#include <QProcess>
#include <QPushButton>
#include <QDateTime>
#include <QTabWidget>
#include <QTreeWidget>
#include <QLineEdit>

using platform::DataSetState;
using platform::MessageService;

namespace {

// Walks the account form through its whole life: open, append or change, post, save, query, drill
// down and close. Edits pass through three stages that the tests keep apart: a row in edit
// (cds->state()), a posted but pending row (cds->changeCount()), and a row in tab_balance_account,
// read with scalar() or accountsAt(). tryPost() takes a row to the second stage and Button1Click()
// to the third. Actions that show a message need env->answer() queued first, and tests that go
// round several times end each round by dropping the environment, so the next starts from fresh
// data.
class OpenAccountTest : public FormTest {
protected:
    Tfrm_OpenAccount* openAs(const FormTestEnvironment::Login& login) {
        start(login);
        return open<Tfrm_OpenAccount>();
    }

    // Types a site into the site box of a new record and leaves the box, as a clerk does.
    void typeSite(Tfrm_OpenAccount* form, const QString& site) {
        // The record must already be in insert: while browsing, the site box is read-only.
        form->DBLookupComboboxEh3->setFocus();
        QApplication::processEvents();
        form->DBLookupComboboxEh3->setText(site);
        // Callers read SITE_NAME or the refusal message right after this helper, so the focus
        // change has to be delivered here and not left in the event queue.
        form->DBNumberEditEh2->setFocus();
        QApplication::processEvents();
    }

    // Asks the database, so accounts that are only pending in the form do not count.
    int accountsAt(const QString& center, const QString& site) {
        return scalar(
                   QStringLiteral("select count(*) from tab_balance_account where center_name='%1' and site_name='%2'")
                       .arg(center, site))
            .toInt();
    }

    static void tick(Tfrm_SiteSelect* picker, const QStringList& sites) {
        for (const QString& site : sites) {
            // Sites may sit below a group item, hence the recursive search. Exactly one match is
            // required, so that a site missing from the tree, or offered twice, shows up as a
            // failure here.
            const auto items = picker->fcTreeView1->findItems(site, Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(items.size(), 1) << site.toStdString();
            items.first()->setCheckState(0, Qt::Checked);
        }
    }
};

TEST_F(OpenAccountTest, OpensWithTheCentersAccountsAndReadsFooters) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("帐户管理"));
    EXPECT_FALSE(form->cds->readOnly());
    EXPECT_EQ(form->cds->recordCount(), 2);
    EXPECT_EQ(form->CurrentDataView(), form->DataView1);
    EXPECT_EQ(form->SaveButton(), static_cast<QAbstractButton*>(form->Button1));
    EXPECT_EQ(form->QueryButton(), static_cast<QAbstractButton*>(form->Button4));
    EXPECT_EQ(env->host().searchGrid(), form->DataView1->DataViewGrid);

    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    const int balance = grid->columnOfField(QStringLiteral("CONFIRM_MONEY"));
    EXPECT_EQ(grid->footerText(balance, 0), QStringLiteral("总金额"));
    EXPECT_EQ(grid->footerText(balance, 1), QStringLiteral("1,500.00")) << "the booked balance of 甲站";
    const int watch = grid->columnOfField(QStringLiteral("WATCH_MONEY"));
    EXPECT_EQ(grid->footerText(watch, 0), QStringLiteral("平均金额"));
    // An average over both accounts, so their watch amounts add up to 1,400.00.
    EXPECT_EQ(grid->footerText(watch, 1), QStringLiteral("700.00"));
    EXPECT_EQ(grid->footerText(0, 0), QStringLiteral("记录数"));
    EXPECT_EQ(grid->footerText(0, 1), QStringLiteral("2"));
    EXPECT_TRUE(grid->gridHeader()->titleParts(7).contains(QStringLiteral("判断警戒金额")));

    // The site box offers the center's own subtree; the area list starts with 全部.
    EXPECT_EQ(form->DBComboBoxEh2->items().value(0), QStringLiteral("全部"));
    EXPECT_TRUE(form->DBComboBoxEh2->items().contains(QStringLiteral("华北片区")));
    EXPECT_EQ(form->DBComboBoxEh2->text(), QStringLiteral("全部"));
    // With no record being added, the boxes only show the current account; append() is what opens
    // them for typing.
    EXPECT_TRUE(form->DBLookupComboboxEh3->isReadOnly());
    EXPECT_TRUE(form->DBNumberEditEh1->isReadOnly());
    // With FORM_SHOTS=DIR the form is grabbed as a clerk sees it: browsing, then a new account.
    if (const QString dir = qEnvironmentVariable("FORM_SHOTS"); !dir.isEmpty()) {
        QApplication::processEvents();
        EXPECT_TRUE(env->host().grab().save(dir + QStringLiteral("/openaccount.png")));
        form->cds->append();
        QApplication::processEvents();
        EXPECT_TRUE(env->host().grab().save(dir + QStringLiteral("/openaccount-new.png")));
        // Drops the row appended for the picture, so nothing stays in edit when the form goes
        // away.
        form->cds->cancel();
    }
}

TEST_F(OpenAccountTest, DisabledRowsAreRedAndSiteCellsComeFromTheSiteList) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    // locate() moves the cursor, and currentRow() then gives the row index the grid calls below
    // need. The second call leaves the cursor on 甲站.
    ASSERT_TRUE(form->cds->locate(QStringLiteral("SITE_NAME"), QStringLiteral("乙站")));
    const int disabledRow = form->cds->currentRow();
    ASSERT_TRUE(form->cds->locate(QStringLiteral("SITE_NAME"), QStringLiteral("甲站")));
    const int enabledRow = form->cds->currentRow();

    EXPECT_EQ(grid->cellParams(disabledRow, 1).background, QColor(255, 0, 0));
    EXPECT_NE(grid->cellParams(enabledRow, 1).background, QColor(255, 0, 0));
    EXPECT_EQ(grid->cellText(enabledRow, 12), QStringLiteral("网点"));
    EXPECT_EQ(grid->cellText(enabledRow, 13), QStringLiteral("甲站快递有限公司"));

    // Batch enable of the disabled account turns it normal and saves BL_OPEN 1.
    grid->clearSelectedRows();
    // The batch button works on the selected rows. Clearing the selection first makes 乙站 the one
    // row it may change.
    grid->setRowSelected(disabledRow, true);
    form->Button3Click();
    // The flag and the row colour change in the data set at once; the database is checked only
    // after the save.
    EXPECT_EQ(
        form->cds->lookup(QStringLiteral("SITE_NAME"), {QStringLiteral("乙站")}, QStringLiteral("BL_OPEN")).toInt(), 1);
    EXPECT_NE(grid->cellParams(disabledRow, 1).background, QColor(255, 0, 0));
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    EXPECT_EQ(scalar(QStringLiteral(
                         "select bl_open from tab_balance_account where center_name='divido' and site_name='乙站'"))
                  .toInt(),
              1);
    // Nobody typed this value: the save records who made the change.
    EXPECT_EQ(scalar(QStringLiteral("select modifier from tab_balance_account where site_name='乙站'")).toString(),
              QStringLiteral("分拨会计"));
}

TEST_F(OpenAccountTest, BatchOpenOfThreeSitesOneAlreadyListedAddsTwoAtZero) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    // 丙站 is entered by hand first (still unsaved, so the tree still offers it).
    form->cds->append();
    ASSERT_EQ(form->cds->state(), DataSetState::Insert);
    typeSite(form, QStringLiteral("丙站"));
    // Makes 丙站 a pending row. It is not in the database yet, and that is the state this test
    // needs.
    ASSERT_TRUE(form->cds->tryPost());
    ASSERT_EQ(form->cds->recordCount(), 3);

    QStringList offered;
    // Has to be set up before Button2Click(), which does not return until the picker is closed.
    // The callback runs while the picker is open, ticks the sites and confirms.
    WhenModalShown([&](QWidget* w) {
        auto* picker = qobject_cast<Tfrm_SiteSelect*>(w);
        ASSERT_NE(picker, nullptr);
        // The iterator visits items at every depth, so offered holds group names such as voziva as
        // well as sites.
        for (QTreeWidgetItemIterator it(picker->fcTreeView1); *it; ++it) offered << (*it)->text(0);
        tick(picker, {QStringLiteral("丙站"), QStringLiteral("丁站"), QStringLiteral("戊站")});
        picker->Button1Click();
    });
    form->Button2Click();
    EXPECT_FALSE(offered.contains(QStringLiteral("甲站"))) << "sites with an account are not offered";
    EXPECT_TRUE(offered.contains(QStringLiteral("voziva"))) << "己站 is grouped under its finance center";
    // Two accounts at the start, 丙站 by hand and two from the picker make 5; a count of 6 would
    // mean 丙站 was added twice.
    EXPECT_EQ(form->cds->recordCount(), 5) << "丙站 was listed already; 丁站 and 戊站 are new";

    env->answer(Button::Ok);
    form->Button1Click();
    ASSERT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    for (const QString& site : {QStringLiteral("丙站"), QStringLiteral("丁站"), QStringLiteral("戊站")}) {
        // Exactly one row each, which for 丙站 also shows that ticking it again made no second
        // account.
        EXPECT_EQ(accountsAt(QStringLiteral("divido"), site), 1) << site.toStdString();
        const platform::RowSet row = env->query(
            QStringLiteral(
                "select confirm_money, cur_money, watch_money, close_money, bl_open, bl_judge_watch, start_date "
                "from tab_balance_account where center_name='divido' and site_name='%1'")
                .arg(site));
        ASSERT_EQ(row.rows.size(), 1);
        // Indexes follow the select list: 0 to 3 are the amounts, 4 and 5 the flags bl_open and
        // bl_judge_watch, 6 the start date.
        for (int money = 0; money < 4; ++money)
            EXPECT_EQ(row.rows[0][money].toDouble(), 0.0) << site.toStdString() << " column " << money;
        EXPECT_EQ(row.rows[0][4].toInt(), 1);
        EXPECT_EQ(row.rows[0][5].toInt(), 1);
        EXPECT_FALSE(row.rows[0][6].isNull());
    }
    EXPECT_EQ(form->cds->changeCount(), 0);
}

TEST_F(OpenAccountTest, NoNoticeSetsTheLapseTimeOnlyWhenNewlyTicked) {
    struct Case {
        const char* site;
        bool wasTicked;
    };
    // 甲站 starts unticked and gets ticked, so its lapse time must be set. 乙站 is ticked already and
    // only its remark changes, so its lapse time must stay as it was.
    for (const Case c : {Case{"甲站", false}, Case{"乙站", true}}) {
        SCOPED_TRACE(c.site);
        auto* form = openAs(FormTestEnvironment::centerLogin());
        platform::DBGridEh* grid = form->DataView1->DataViewGrid;
        const QString site = QString::fromUtf8(c.site);
        // Read before the edit, as the value the ticked account has to keep after the save.
        const QVariant before =
            scalar(QStringLiteral("select abate_time from tab_balance_account where site_name='%1'").arg(site));
        goToRow(grid, QStringLiteral("SITE_NAME"), site,
                c.wasTicked ? QStringLiteral("REMARK") : QStringLiteral("BL_NOT_NOTICE"));
        // Key events go to the grid itself, so it must have the focus for Space to reach the check
        // box cell.
        grid->setFocus();
        if (c.wasTicked) {
            // An account already ticked: change only its remark.
            form->cds->edit();
            form->cds->setValue(QStringLiteral("REMARK"), QStringLiteral("改备注"));
        } else {
            QTest::keyClick(grid, Qt::Key_Space);  // ticks the check box cell
            ASSERT_EQ(form->cds->asInteger(QStringLiteral("BL_NOT_NOTICE")), 1);
        }
        // Taken just before the save, as the base for the expected lapse time.
        const QDateTime clicked = QDateTime::currentDateTime();
        env->answer(Button::Ok);
        form->Button1Click();
        ASSERT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
        const QVariant after =
            scalar(QStringLiteral("select abate_time from tab_balance_account where site_name='%1'").arg(site));
        if (c.wasTicked) {
            EXPECT_EQ(after.toString(), before.toString());
            EXPECT_EQ(
                scalar(QStringLiteral("select remark from tab_balance_account where site_name='乙站'")).toString(),
                QStringLiteral("改备注"));
        } else {
            const QDateTime lapse = after.toDateTime();
            ASSERT_TRUE(lapse.isValid()) << after.toString().toStdString();
            // The lapse time lies one hour (3600 s) after the save, give or take 5 s for the run
            // itself. Clicked at 10:00:00, anything from 10:59:55 to 11:00:05 passes.
            EXPECT_LE(qAbs(clicked.secsTo(lapse) - 3600), 5) << lapse.toString().toStdString();
        }
        // Checked in both rounds: the site that saved is recorded whether or not the lapse time
        // was touched.
        EXPECT_EQ(scalar(QStringLiteral("select modify_site from tab_balance_account where site_name='%1'").arg(site))
                      .toString(),
                  QStringLiteral("divido"));
        // Closes this round's environment, as the next round logs in again and expects untouched
        // accounts.
        TearDown();
    }
}

TEST_F(OpenAccountTest, ReadOnlyLoginSeesTheListButCannotChangeIt) {
    auto* form = openAs(FormTestEnvironment::siteLogin());  // 甲站, a plain site
    EXPECT_TRUE(form->cds->readOnly());
    // A plain site sees the accounts it keeps as a center itself, here the single one of 子站.
    ASSERT_EQ(form->cds->recordCount(), 1);
    EXPECT_EQ(form->cds->asString(QStringLiteral("SITE_NAME")), QStringLiteral("子站"));

    env->answer(Button::Ok);
    form->Button2Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：本站点不能进行开户操作！"));
    // Each message uses up one queued answer, so the second button needs its own.
    env->answer(Button::Ok);
    form->Button3Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：本站点不能进行开户操作！"));

    // Neither the grid nor the boxes take an edit.
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    const QModelIndex remark = grid->model()->index(0, grid->columnOfField(QStringLiteral("REMARK")));
    // Goes straight to the model, so the refusal does not depend on whether the grid would open an
    // editor.
    EXPECT_FALSE(grid->model()->setData(remark, QStringLiteral("改"), Qt::EditRole));
    grid->setCurrentIndex(grid->model()->index(0, grid->columnOfField(QStringLiteral("BL_OPEN"))));
    grid->setFocus();
    // On a writable list Space toggles a check box cell; here it must not even put the row into
    // edit.
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_NE(form->cds->state(), DataSetState::Edit);
    EXPECT_TRUE(form->DBNumberEditEh1->isReadOnly());
    // Even code calling the data set directly is stopped, by an exception rather than by being
    // ignored.
    EXPECT_THROW(form->cds->edit(), std::exception);

    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：没有任何数据！"));
    // The database has the last word: neither the remark nor the check box attempt left a trace.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tab_balance_account where remark='改'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select bl_open from tab_balance_account where site_name='子站'")).toInt(), 1);
}

TEST_F(OpenAccountTest, OwnSiteOrSuperiorAsHolderIsRefusedAtPost) {
    // divido is the login's own site, 上海 the one above it; both must be turned down in the same
    // way.
    for (const char* site : {"divido", "上海"}) {
        SCOPED_TRACE(site);
        auto* form = openAs(FormTestEnvironment::centerLogin());
        form->cds->append();
        // Sets the field directly and bypasses the site box, so the refusal must come from posting
        // the record.
        form->cds->setValue(QStringLiteral("SITE_NAME"), QString::fromUtf8(site));
        env->answer(Button::Ok);
        EXPECT_FALSE(form->cds->tryPost());
        EXPECT_EQ(lastMessage(), QStringLiteral("详细：自己不能给自己或自己所属网点开户！"));
        EXPECT_EQ(env->lastRecord()->caption, QStringLiteral("帐户管理"));
        EXPECT_EQ(env->lastRecord()->icon, MessageService::Icon::Warning);
        EXPECT_EQ(form->cds->state(), DataSetState::Insert) << "the row stays in edit";
        // A refused row counts as being edited, not as pending, so a save would have nothing of it
        // to write.
        EXPECT_EQ(form->cds->changeCount(), 0);
        TearDown();
    }
}

TEST_F(OpenAccountTest, DuplicateSiteWhileInsertingClearsTheBox) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    form->cds->append();
    // Queued before typing, because the message appears while typeSite() is still running.
    env->answer(Button::Ok);
    typeSite(form, QStringLiteral("甲站"));
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：此开户站点已存在！"));
    EXPECT_EQ(form->DBLookupComboboxEh3->text(), QString());
    // typeSite() moved on to the next box, so the form itself has brought the focus back for
    // another try.
    EXPECT_TRUE(form->DBLookupComboboxEh3->hasFocus());
    EXPECT_TRUE(form->cds->asString(QStringLiteral("SITE_NAME")).isEmpty());
    // A site with no account yet passes.
    typeSite(form, QStringLiteral("丁站"));
    EXPECT_EQ(form->cds->asString(QStringLiteral("SITE_NAME")), QStringLiteral("丁站"));
    // Still only the message about 甲站: the second site was accepted without one.
    EXPECT_EQ(env->messages().log().size(), 1);
}

TEST_F(OpenAccountTest, EnterInTheClosingAmountPostsAndStartsTheNextAccount) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    form->cds->append();
    typeSite(form, QStringLiteral("丁站"));
    // typeSite() leaves the focus in the watch amount, while the chain under test starts from the
    // closing amount.
    form->DBNumberEditEh1->setFocus();
    QApplication::processEvents();
    QTest::keyClick(form->DBNumberEditEh1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form->DBNumberEditEh1, QStringLiteral("-150"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(form->cds->state(), DataSetState::Insert) << "a new account is started at once";
    EXPECT_TRUE(form->DBLookupComboboxEh3->hasFocus());
    // Only the posted 丁站 is pending. The account just started is in insert and does not count
    // until it is posted.
    EXPECT_EQ(form->cds->changeCount(), 1);
    // The started record is dropped while the grid follows: the grid must not post it.
    form->cds->cancel();

    env->answer(Button::Ok);
    form->Button1Click();
    ASSERT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    // Unlike the settlement fees, a closing amount keeps its minus sign.
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("select close_money from tab_balance_account where site_name='丁站'")).toDouble(),
        -150.0);
}

TEST_F(OpenAccountTest, ApplyRefusedByTheServerKeepsThePendingAccount) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    form->cds->append();
    typeSite(form, QStringLiteral("丙站"));
    // Posting succeeds, because at this point no such account exists anywhere. The clash arises
    // only afterwards, so it can surface only at the save.
    ASSERT_TRUE(form->cds->tryPost());
    // Another workstation opens the same account meanwhile.
    env->otherWorkstation().execute(
        QStringLiteral("insert into tab_balance_account (center_name, site_name, bl_open, cur_money, confirm_money) "
                       "values ('divido', '丙站', 1, 0, 0)"),
        0);

    env->answer(Button::Ok);
    form->Button1Click();
    const QString message = lastMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("详细："))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("数据保存失败！"))) << message.toStdString();
    // The text is the prefix, then the reason, then the closing words. Being longer than prefix
    // and closing words together proves there is something in between.
    EXPECT_GT(message.size(), QStringLiteral("详细：数据保存失败！").size()) << "the server's reason is shown";
    EXPECT_EQ(form->cds->changeCount(), 1) << "the refused account stays pending";
    // The one row is the other workstation's; the refused save added none.
    EXPECT_EQ(accountsAt(QStringLiteral("divido"), QStringLiteral("丙站")), 1);

    // Nothing pending at all: the save says so.
    form->cds->cancelUpdates();
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：没有任何数据！"));
}

#ifdef BALANCE_SERVER_PATH
// The same refusal as a clerk sees it through balance-server: in words naming the account typed.
TEST_F(OpenAccountTest, ADuplicateAccountThroughTheServerIsRefusedInWordsNamingIt) {
    // Comes first because it sets up the database file that the block below changes and the server
    // then opens.
    start(FormTestEnvironment::centerLogin());
    {
        // The employee's password record (form-pass), which the server checks.
        bstore::OpenOptions o;
        // With create off, a wrong path fails instead of quietly making a new, empty database.
        o.create = false;
        bstore::Database file(env->databaseFile().toStdString(), o);
        file.exec(
            "UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = 'pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
            "447325b36f42383fed0fe0b6f5299e3cba38a4288599e329e7a65dea62d7d721' WHERE EMPLOYEE_CODE = '1001'");
    }
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The server takes its connection password from this variable, so setLoginPassword() below
    // must be given the same one. The employee's password is a separate check.
    environment.insert(QStringLiteral("BALANCE_LOGIN_PASSWORD"), QStringLiteral("form-server-pw"));
    server.setProcessEnvironment(environment);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real port is
    // read from the server's output.
    server.start(QStringLiteral(BALANCE_SERVER_PATH), {"--db", env->databaseFile(), "--port", "0"});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray out;
    while (!out.contains('\n') && server.waitForReadyRead(10000)) out += server.readAllStandardOutput();
    // The loop above ends at the first full line, or when 10 s pass without output; in the second
    // case the text is missing and the test stops here.
    ASSERT_TRUE(out.contains("listening on")) << out.toStdString();
    auto connection = std::make_unique<platform::SocketConnection>();
    connection->setLoginPassword(QStringLiteral("form-server-pw"));
    connection->open(QStringLiteral("tcp://127.0.0.1:") +
                     QString::fromLatin1(out.mid(out.lastIndexOf(':') + 1).trimmed()));
    ASSERT_TRUE(connection->loginEmployee(QStringLiteral("divido"), QStringLiteral("1001"), QStringLiteral("form-pass"))
                    .accepted);
    // The connection is exchanged before the form is opened, so its reads and its save go through
    // the server.
    env->useConnection(std::move(connection));
    env->login(FormTestEnvironment::centerLogin());
    auto* form = open<Tfrm_OpenAccount>();

    form->cds->append();
    typeSite(form, QStringLiteral("丙站"));
    ASSERT_TRUE(form->cds->tryPost());
    env->otherWorkstation().execute(
        QStringLiteral("insert into tab_balance_account (center_name, site_name, bl_open, cur_money, confirm_money) "
                       "values ('divido', '丙站', 1, 0, 0)"),
        0);
    env->answer(Button::Ok);
    form->Button1Click();
    // The reason names center and site as the clerk knows them and tells how many records failed;
    // the general failure text follows it directly.
    EXPECT_EQ(lastMessage().toStdString(),
              "详细：保存被拒绝：结算帐户已存在（财务中心“divido”，网点“丙站”），不能重复添加（共1条记录未能保存）数据"
              "保存失败！");
    EXPECT_EQ(form->cds->changeCount(), 1) << "the refused account stays pending";
    // The server runs until it is stopped. Waiting for its end keeps it from outliving the test
    // and holding the database file.
    server.kill();
    server.waitForFinished();
}
#endif

// A save is all or nothing: one refused account keeps every typed account pending and writes
// none of them, so a second try after the cause is gone saves them all.
TEST_F(OpenAccountTest, RefusedSaveWritesNoneOfTheAccountsAndKeepsThemAll) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    // 丁站 comes first and has nothing wrong with it. A save writing accounts one by one in this
    // order would have stored it before reaching the refused 丙站.
    for (const QString& site : {QStringLiteral("丁站"), QStringLiteral("丙站")}) {
        form->cds->append();
        typeSite(form, site);
        ASSERT_TRUE(form->cds->tryPost());
    }
    env->otherWorkstation().execute(
        QStringLiteral("insert into tab_balance_account (center_name, site_name, bl_open, cur_money, confirm_money) "
                       "values ('divido', '丙站', 1, 0, 0)"),
        0);
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_TRUE(lastMessage().endsWith(QStringLiteral("数据保存失败！"))) << lastMessage().toStdString();
    EXPECT_EQ(accountsAt(QStringLiteral("divido"), QStringLiteral("丁站")), 0) << "nothing half-written";
    EXPECT_EQ(form->cds->changeCount(), 2);

    // Removes the cause only. The form is left alone, so the second save must work from the two
    // accounts it kept.
    env->otherWorkstation().execute(
        QStringLiteral("delete from tab_balance_account where center_name='divido' and site_name='丙站'"), 0);
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    // Saved without being typed again, which shows that the pending rows were still complete.
    EXPECT_EQ(accountsAt(QStringLiteral("divido"), QStringLiteral("丁站")), 1);
    EXPECT_EQ(accountsAt(QStringLiteral("divido"), QStringLiteral("丙站")), 1);
}

TEST_F(OpenAccountTest, DoubleClickDrillsToTheAccountsTheSiteKeepsAsCenter) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    // The double click handler is called without a position, so the row to drill into has to be
    // the current one first.
    goToRow(grid, QStringLiteral("SITE_NAME"), QStringLiteral("甲站"), QStringLiteral("SITE_NAME"));
    form->DataView1DataViewGridDblClick();
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
    EXPECT_EQ(form->CurrentDataView(), form->DataView2);
    // The drilled list is for looking only, so this page offers no save button.
    EXPECT_EQ(form->SaveButton(), nullptr);
    ASSERT_EQ(form->cdsAccount->recordCount(), 1);
    EXPECT_EQ(form->cdsAccount->asString(QStringLiteral("SITE_NAME")), QStringLiteral("子站"));
    EXPECT_EQ(form->DataView2->DataViewGrid->cellText(0, 12), QStringLiteral("二级网点"));
    EXPECT_EQ(form->DataView2->DataViewGrid->cellText(0, 13), QStringLiteral("子站快递有限公司"));

    // The form's current view follows the page shown, in both directions.
    form->PageControl1->setCurrentIndex(0);
    EXPECT_EQ(form->CurrentDataView(), form->DataView1);
}

TEST_F(OpenAccountTest, QueryFiltersByAreaAndSuperior) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    form->DBComboBoxEh2->setText(QStringLiteral("华北片区"));
    form->Button4Click();
    EXPECT_EQ(form->cds->recordCount(), 0);
    // Entry 0 is 全部, which lifts the area filter; otherwise the queries below would still be
    // limited to 华北片区 and find nothing.
    form->DBComboBoxEh2->setItemIndex(0);
    form->DBLookupComboboxEh8->setText(QStringLiteral("divido"));
    form->Button4Click();
    EXPECT_EQ(form->cds->recordCount(), 2);
    form->DBLookupComboboxEh8->setText(QStringLiteral("O'Neil"));
    form->Button4Click();
    EXPECT_EQ(form->cds->recordCount(), 0) << "a quote in the text stays inside the literal";
}

TEST_F(OpenAccountTest, ClosingWithUnsavedAccountsAsksFirst) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    form->cds->append();
    typeSite(form, QStringLiteral("戊站"));
    ASSERT_TRUE(form->cds->tryPost());
    // Becomes null if the form is deleted, so the check below can tell a form kept open from one
    // already gone.
    QPointer<Tfrm_OpenAccount> alive(form);
    // Cancel answers the question with no: the form must stay, with its account still pending and
    // nothing written.
    env->answer(Button::Cancel);
    env->host().mdiArea()->closeAllSubWindows();
    QApplication::processEvents();
    ASSERT_TRUE(alive);
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？"));
    EXPECT_EQ(form->cds->changeCount(), 1);
    EXPECT_EQ(accountsAt(QStringLiteral("divido"), QStringLiteral("戊站")), 0);
}

}  // namespace

namespace {

// After the Enter chain has started the next account, the clerk walks away from it: Escape,
// a click on another row, or the save. The empty row goes without a trace each time and the
// typed account is saved.
TEST_F(OpenAccountTest, AppendedRowNobodyTouchedGoesOnEscapeOnLeavingAndAtSave) {
    enum class Leave { Escape, OtherRow, Save };
    // One round per way of leaving, each with its own login and form, since every round saves 丁站.
    for (const Leave leave : {Leave::Escape, Leave::OtherRow, Leave::Save}) {
        SCOPED_TRACE(int(leave));
        auto* form = openAs(FormTestEnvironment::centerLogin());
        const int rowsBefore = form->cds->recordCount();
        form->cds->append();
        typeSite(form, QStringLiteral("丁站"));
        form->DBNumberEditEh1->setFocus();
        QApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(form->cds->state(), DataSetState::Insert) << "the chain started the next account";
        // Two more than before: the posted 丁站 and the empty row the Enter chain has just started.
        ASSERT_EQ(form->cds->recordCount(), rowsBefore + 2);

        switch (leave) {
        case Leave::Escape:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case Leave::OtherRow: {
            platform::DBGridEh* grid = form->DataView1->DataViewGrid;
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(0, grid->columnOfField(QStringLiteral("WATCH_MONEY"))));
            // The empty row has no site. Had it been posted on the way and refused, the cursor
            // would have stayed on it.
            EXPECT_EQ(form->cds->currentRow(), 0) << "the move went through";
            break;
        }
        // Does nothing here on purpose: the empty row is still in insert when Button1Click() runs
        // below, and the save has to drop it.
        case Leave::Save:
            break;
        }
        if (leave != Leave::Save) {
            EXPECT_EQ(form->cds->state(), DataSetState::Browse);
            // Only the empty row is gone; 丁站 stays in the list and is saved below.
            EXPECT_EQ(form->cds->recordCount(), rowsBefore + 1);
            EXPECT_TRUE(env->messageTexts().isEmpty()) << "nothing is refused on the way";
        }
        env->answer(Button::Ok);
        form->Button1Click();
        EXPECT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
        EXPECT_EQ(form->cds->changeCount(), 0);
        EXPECT_EQ(accountsAt(QStringLiteral("divido"), QStringLiteral("丁站")), 1);
        // Next round on a fresh database.
        env.reset();
    }
}

// A row the user has typed into is not dropped by Escape: it is no longer untouched.
TEST_F(OpenAccountTest, EscapeKeepsAnAppendedRowWithTypedValues) {
    auto* form = openAs(FormTestEnvironment::centerLogin());
    form->cds->append();
    form->DBNumberEditEh2->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(form->DBNumberEditEh2, QStringLiteral("80"));
    form->DBNumberEditEh1->setFocus();  // commits the amount
    QApplication::processEvents();
    // Escape goes to the closing amount box, which nobody typed in. The row must be judged by its
    // values, and the 80 is already in it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(form->cds->state(), DataSetState::Insert);
    EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("WATCH_MONEY")), 80.0);
    // Gives the kept row up explicitly, so the form is not left in insert at the end.
    form->cds->cancel();
}

}  // namespace
