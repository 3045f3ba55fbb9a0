// 转入转出确认 on a real database: the finance center 上海 lists the transfers its sites booked,
// 确认全部 and 保存 confirm exactly the pending ones it may confirm, and the ledger books each once;
// a login that is no finance center queries nothing; two clerks confirming the same transfers at
// once (the second through a balance-server) leave one booking and a refusal for the second.
#include "variantsfixture.h"

#include "frame_DataView.h"
#include "frame_InputList.h"
#include "ufrm_BalanceTranQry1.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/socketconnection.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QCheckBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace variantstest;
using Button = platform::MessageService::Button;
using namespace Qt::StringLiterals;

namespace {

class TranConfirmTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_unique<FormTestEnvironment>(fixtureSql());
        env->host().show();
    }
    void TearDown() override {
        EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(u'\n').toStdString();
        EXPECT_EQ(env->messages().pendingAnswers(), 0);
        for (const QPointer<Tfrm_BalanceTranQry1>& form : forms) delete form.data();
        env.reset();
    }
    Tfrm_BalanceTranQry1* open(const FormTestEnvironment::Login& login) {
        env->login(login);
        return openAnother();
    }
    Tfrm_BalanceTranQry1* openAnother() {
        auto* form = new Tfrm_BalanceTranQry1;
        form->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
        forms << form;
        return form;
    }
    QVariant detail(const char* guid, const char* field) {
        return env->scalar(QStringLiteral("select %1 from tab_balance_detail where guid='%2'")
                               .arg(QLatin1String(field), QLatin1String(guid)));
    }
    double balance(const char* site) {
        return env
            ->scalar(QStringLiteral("select CONFIRM_MONEY from tab_balance_account where center_name='上海' and "
                                    "site_name='%1'")
                         .arg(QString::fromUtf8(site)))
            .toDouble();
    }

    std::unique_ptr<FormTestEnvironment> env;
    QList<QPointer<Tfrm_BalanceTranQry1>> forms;
};

TEST_F(TranConfirmTest, OpensFixedToTheLoginsOwnCenterWithEveryTransferType) {
    Tfrm_BalanceTranQry1* form = open(financeLogin());
    EXPECT_EQ(form->windowTitle(), u"转入转出确认"_s);
    EXPECT_EQ(form->DBLookupComboboxEh3->text(), u"上海"_s);
    EXPECT_TRUE(form->DBLookupComboboxEh3->isReadOnly());
    EXPECT_FALSE(form->cbbSumNameDetail->isEnabled());
    EXPECT_FALSE(form->DBComboBoxEh1->isEnabled());
    EXPECT_EQ(form->DBComboBoxEh1->text(), u"全部"_s);
    EXPECT_TRUE(form->DBLookupComboboxEh2->isHidden()) << "转帐网点";
    EXPECT_FALSE(form->Button7->isEnabled()) << "nothing listed yet";
    EXPECT_EQ(form->QueryButton(), form->Button1);
    EXPECT_EQ(form->SaveButton(), form->Button4);
}

// Listed: the transfers booked by divido (its finance center is 上海), pending and confirmed; not
// 己站's (voziva confirms those) and not divido's pending deposit. 确认全部 and 保存 confirm the
// pending two; the ledger books each once, with running numbers, and verifies clean.
TEST_F(TranConfirmTest, ConfirmAllBooksOnlyThePendingTransfersOfTheCentersSites) {
    // T2 was audited on the center's side before: confirming it stamps the confirmer as auditor.
    env->otherWorkstation().execute(
        u"update tab_balance_detail set BL_CENTER=1, CENTER_MAN='旧审核人' where guid='{T2}'"_s, 0);
    Tfrm_BalanceTranQry1* form = open(financeLogin());
    const double divido = balance("divido"), bing = balance("丙站"), ji = balance("己站");
    form->QueryButton()->click();
    EXPECT_EQ(guidsOf(form->cdsDetail), (QStringList{"{T1}", "{T2}", "{T4}"}));
    EXPECT_EQ(guidsOf(form->cds_temp), guidsOf(form->cdsDetail));
    EXPECT_TRUE(form->Button7->isEnabled());
    const QVariant t4Man = detail("{T4}", "CONFIRM_MAN");

    form->Button7->click();
    ASSERT_TRUE(form->cdsDetail->locate(u"GUID"_s, u"{T1}"_s));
    EXPECT_EQ(form->cdsDetail->asInteger(u"BL_CONFIRM"_s), 1);
    EXPECT_EQ(form->cdsDetail->asString(u"CONFIRM_MAN"_s), u"上海会计"_s);
    EXPECT_FALSE(form->BatchAuditTime.isValid());
    EXPECT_EQ(balance("divido"), divido) << "nothing reaches the server before the save";
    env->answer(Button::Ok);
    form->SaveButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：数据保存成功！"_s);

    for (const char* guid : {"{T1}", "{T2}"}) {
        SCOPED_TRACE(guid);
        EXPECT_EQ(detail(guid, "BL_CONFIRM").toInt(), 1);
        EXPECT_EQ(detail(guid, "CONFIRM_MAN").toString(), u"上海会计"_s);
        EXPECT_EQ(detail(guid, "CONFIRM_SITE").toString(), u"上海"_s);
        EXPECT_FALSE(detail(guid, "BALANCE_ORDER").isNull()) << "booked by the ledger";
    }
    EXPECT_EQ(detail("{T4}", "CONFIRM_MAN"), t4Man) << "already confirmed: left alone";
    EXPECT_EQ(detail("{T2}", "CENTER_MAN").toString(), u"上海会计"_s);
    EXPECT_FALSE(detail("{T2}", "CENTER_DATE").isNull());
    EXPECT_TRUE(detail("{T1}", "CENTER_MAN").isNull()) << "not audited: no auditor";
    EXPECT_EQ(balance("divido"), divido - 100);
    EXPECT_EQ(balance("丙站"), bing + 100);
    EXPECT_EQ(detail("{T1}", "BALANCE_BACK_CONFIRM_MONEY").toDouble(), divido - 100);
    for (const char* guid : {"{T3}", "{T5}"}) {
        SCOPED_TRACE(guid);
        EXPECT_EQ(detail(guid, "BL_CONFIRM").toInt(), 0);
        EXPECT_TRUE(detail(guid, "CONFIRM_MAN").isNull());
    }
    EXPECT_EQ(balance("己站"), ji);
    EXPECT_EQ(verifyProblems(env->databaseFile()), std::string());

    // Nothing more to confirm or to save; the pending filter now lists nothing.
    form->Button7->click();
    env->answer(Button::Ok);
    form->SaveButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：没有任何数据！"_s);
    form->dbcb_Confirm->setItemIndex(2);
    form->QueryButton()->click();
    EXPECT_EQ(guidsOf(form->cdsDetail), QStringList());
    form->dbcb_Confirm->setItemIndex(1);
    form->QueryButton()->click();
    EXPECT_EQ(guidsOf(form->cdsDetail), (QStringList{"{T1}", "{T2}", "{T4}"}));
    EXPECT_EQ(balance("divido"), divido - 100) << "booked once";
}

TEST_F(TranConfirmTest, FiltersOfTheConfirmationList) {
    struct Case {
        const char* name;
        std::function<void(Tfrm_BalanceTranQry1*)> set;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"pending", [](auto* f) { f->dbcb_Confirm->setItemIndex(2); }, {"{T1}", "{T2}"}},
        {"booked by 丙站: none", [](auto* f) { f->DBLookupComboboxEh1->setText(u"丙站"_s); }, {}},
        {"booking site under 上海",
         [](auto* f) { f->DBLookupComboboxEh9->setText(u"上海"_s); },
         {"{T1}", "{T2}", "{T4}"}},
        {"booking site under divido: none", [](auto* f) { f->DBLookupComboboxEh9->setText(u"divido"_s); }, {}},
        {"by bill code, pending",
         [](auto* f) {
             f->InputList1->CheckBox1->setChecked(true);
             f->InputList1->Memo1->setPlainText(u"TB1\nTB3\nTB4"_s);
             f->dbcb_Confirm->setItemIndex(2);
         },
         {"{T1}", "{T2}"}},
    };
    env->login(financeLogin());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tfrm_BalanceTranQry1* form = openAnother();
        c.set(form);
        form->QueryButton()->click();
        EXPECT_EQ(guidsOf(form->cdsDetail), c.expected);
        EXPECT_EQ(env->messageTexts(), QStringList());
        delete form;
    }
}

// Confirmations not yet saved are not dropped without asking; closing anyway writes nothing.
TEST_F(TranConfirmTest, ClosingWithUnsavedConfirmationsAsksFirst) {
    Tfrm_BalanceTranQry1* form = open(financeLogin());
    form->QueryButton()->click();
    form->Button7->click();
    QPointer<QMdiSubWindow> window = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    ASSERT_TRUE(window);
    env->answer(Button::Cancel);
    window->close();
    EXPECT_EQ(env->lastMessage(), u"详细：您所做的操作并未保存，确定要关闭吗？"_s);
    EXPECT_FALSE(forms.first().isNull()) << "Cancel keeps the form";
    // Once for the list and once for the confirmations (the framework asks per data set).
    env->answer(Button::Ok);
    env->answer(Button::Ok);
    window->close();
    QApplication::processEvents();
    EXPECT_TRUE(forms.first().isNull());
    EXPECT_EQ(detail("{T1}", "BL_CONFIRM").toInt(), 0);
    EXPECT_TRUE(detail("{T1}", "CONFIRM_MAN").isNull());
}

// divido is a center, not a finance center: it confirms nothing, and is not told anything.
TEST_F(TranConfirmTest, ALoginThatIsNoFinanceCenterQueriesNothing) {
    Tfrm_BalanceTranQry1* form = open(FormTestEnvironment::centerLogin());
    form->QueryButton()->click();
    EXPECT_FALSE(form->cdsDetail->active());
    EXPECT_FALSE(form->Button7->isEnabled());
    form->Button7->click();
    EXPECT_EQ(env->messageTexts(), QStringList());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

#ifdef BALANCE_SERVER_PATH
const QString ServerPassword = u"tranconfirm-test-pw"_s;
// The password record of "e1-pass" (1000 rounds, cheap to check).
const char* const EmployeeRecord =
    "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
    "7a09223d6b425dc2dedaf8af1d18dc4956e7f28db3c42f1ba03f322a94955b14";

// Two clerks of 上海 list and confirm the same transfers; the first saves, then the second through
// a balance-server: it is told another user changed them, nothing of its save is written, and the
// ledger has booked each transfer once.
TEST_F(TranConfirmTest, TransfersConfirmedByTwoClerksAtOnceAreBookedOnce) {
    {
        bstore::OpenOptions options;
        options.create = false;
        bstore::Database db(env->databaseFile().toStdString(), options);
        db.exec(std::string("UPDATE TAB_EMPLOYEE SET PASSWORD_HASH='") + EmployeeRecord +
                "' WHERE EMPLOYEE_CODE='3002'");
    }
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"BALANCE_LOGIN_PASSWORD"_s, ServerPassword);
    environment.remove(u"BALANCE_LOGIN_USER"_s);
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(BALANCE_SERVER_PATH), {u"--db"_s, env->databaseFile(), u"--port"_s, u"0"_s});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray out;
    while (!out.contains('\n') && server.waitForReadyRead(10000)) out += server.readAllStandardOutput();
    ASSERT_TRUE(out.contains("listening on")) << out.toStdString();
    platform::SocketConnection second;
    second.setLoginPassword(ServerPassword);
    second.open(u"tcp://127.0.0.1:"_s + QString::fromLatin1(out.mid(out.lastIndexOf(':') + 1).trimmed()));
    ASSERT_TRUE(second.loginEmployee(u"上海"_s, u"3002"_s, u"e1-pass"_s).accepted);

    const double divido = balance("divido");
    Tfrm_BalanceTranQry1* first = open(financeLogin());
    Tfrm_BalanceTranQry1* other = openAnother();
    other->Login.employeeName = u"上海复核"_s;
    for (platform::ClientDataSet* ds : {other->cdsDetail, other->cds_temp}) ds->setRemoteServer(&second);
    for (Tfrm_BalanceTranQry1* form : {first, other}) {
        form->dbcb_Confirm->setItemIndex(2);
        form->QueryButton()->click();
        ASSERT_EQ(guidsOf(form->cdsDetail), (QStringList{"{T1}", "{T2}"}));
        form->Button7->click();
    }
    env->answer(Button::Ok);
    first->SaveButton()->click();
    EXPECT_EQ(env->lastMessage(), u"详细：数据保存成功！"_s);
    env->answer(Button::Ok);
    other->SaveButton()->click();
    EXPECT_TRUE(env->lastMessage().startsWith(u"详细："_s)) << env->lastMessage().toStdString();
    EXPECT_TRUE(env->lastMessage().contains(u"记录已被其他用户修改"_s)) << env->lastMessage().toStdString();
    EXPECT_GT(other->cds_temp->changeCount(), 0) << "the second clerk's confirmations stay pending";

    EXPECT_EQ(detail("{T1}", "CONFIRM_MAN").toString(), u"上海会计"_s);
    EXPECT_EQ(detail("{T2}", "CONFIRM_MAN").toString(), u"上海会计"_s);
    EXPECT_EQ(balance("divido"), divido - 100) << "booked once";
    EXPECT_EQ(env->scalar(u"select count(*) from tab_balance_detail where center_name='上海' and site_name='divido' "
                          u"and BALANCE_ORDER is not null and BALANCE_TYPE='转出'"_s)
                  .toInt(),
              1);
    EXPECT_EQ(verifyProblems(env->databaseFile()), std::string());
    second.close();
    server.kill();
    server.waitForFinished();
}
#endif

}  // namespace
