// The module entry through the real libBalance.so, loaded with dlopen after a host main form
// exists, on a real settlement database reached through an embedded connection.
#include "testforms.h"
#include "testhost.h"

#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformregistry.h"
#include "uhostcontext.h"

#include <balance/exec.h>

#include "bstore/database.h"

#include <platform/inistorage.h>
#include <platform/messageservice.h>
#include <bsrv/embeddedsession.h>
#include <platform/socketconnection.h>

#include <QApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>

using platform::MessageService;

namespace {

// Both texts are compared whole, so one changed character in the module's wording fails the tests.
// Comparing through toStdString keeps a mismatch readable in the test output.
constexpr const char* kNoForm = "详细：此窗体不存在！";
constexpr const char* kNoAccount = "详细：您所在网点没有任何开户记录！";

// SetUp builds the host and the connections but leaves loading to the test, because a data set or
// environment variable must be in place before load() to count at load time. The database is
// filled once and shared, so a test that changed rows would affect the ones after it.
class ExecTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // gtest calls this for ExecTest and again for LoadedExecTest, which inherits it. The
        // statics survive in between, so without the guard the second call would insert the same
        // rows again.
        if (!dbPath.isEmpty()) return;
        ASSERT_TRUE(dir.isValid());
        dbPath = dir.filePath("entry.db");
        bstore::Database db(dbPath.toStdString());
        db.init();
        // 网点A has open accounts at 中心Y, 中心X, 财务中心F and itself, and a closed one at 中心Z. 在线中心
        // stands only in the second account table, O'Brien has one account and 网点B none. The
        // dialog tests count on these differences.
        db.exec(
            "INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE) VALUES"
            " ('网点A','1001','网点','中心X'), ('网点B','1002','网点','中心X'), ('中心X','2001','中心','财务中心F'),"
            " ('中心Y','2002','中心','财务中心F'), ('财务中心F','3001','财务中心','revu'), "
            "('O''Brien','1003','网点','中心X');"
            "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, WATCH_MONEY, CLOSE_MONEY) VALUES"
            " ('中心Y','网点A',1,300,500), ('中心X','网点A',1,0,0), ('财务中心F','网点A',1,0,0),"
            " ('中心Z','网点A',0,0,900), ('网点A','网点A',1,0,900), ('中心X','O''Brien',1,0,0);"
            "INSERT INTO TAB_BALANCE_ACCOUNT1 (CENTER_NAME, SITE_NAME, BL_OPEN) VALUES ('在线中心','网点A',1);");
    }

    void SetUp() override {
        MessageService::reset();
        MessageService::instance().setStrict(true);
        // Both are static, so what an earlier test left would shift the indexes and counts checked
        // later.
        TestDialog::visits.clear();
        TestForm::created = 0;
        host = std::make_unique<TestHostForm>();
        host->addStandardDataSets();
        // The default login. Tests that need another site, user type or finance center overwrite
        // these after loading, so the module has to read them at call time.
        host->setValue("site", "网点A");
        host->setValue("userType", "1");
        host->setValue("FinanceCenter", "财务中心F");
        host->show();
        // Two separate sessions on the same file, so that comparing pointers tells which array
        // element reached which field of the data modules.
        main = openConnection();
        other = openConnection();
    }

    // The order matters: forms close and their pending events run while the library is still
    // loaded, then the library goes, and the host last, because the module holds pointers to the
    // host's data sets. The connections are members and so outlive the unload as well.
    void TearDown() override {
        if (host) host->area()->closeAllSubWindows();
        QApplication::processEvents();
        unload();
        host.reset();
        QApplication::processEvents();
        MessageService::reset();
    }

    static std::unique_ptr<platform::RemoteServer> openConnection() { return bsrv::EmbeddedSession::open(dbPath); }

    // A repeated call keeps the handle and just registers the test forms again. A failed ASSERT
    // returns from load() alone, not from the test, so a caller that depends on the library checks
    // the outcome itself, as LoadedExecTest does with dm_GlobalData.
    void load() {
        if (!handle) {
            // RTLD_NOW makes an unresolved symbol fail here, where dlerror() can name it, and not
            // at some later call. RTLD_LOCAL keeps the library's symbols out of the global lookup,
            // so exec is fetched through the handle.
            handle = dlopen(BALANCE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(handle, nullptr) << dlerror();
            execFn = reinterpret_cast<BalanceExecFunction>(dlsym(handle, "exec"));
            ASSERT_NE(execFn, nullptr);
        }
        // After the library's own registrations, so these minimal classes stand in for all.
        RegisterTestForms();
    }

    // Clearing both pointers lets a test unload on its own: the second call, from TearDown, finds
    // no handle and does nothing.
    void unload() {
        if (handle) {
            dlclose(handle);
            handle = nullptr;
            execFn = nullptr;
        }
    }

    // The fourth argument of exec is the highest index, 3 for four connections, not their count.
    // The menu code is a form name followed by three right digits, as in frm_OpenAccount110.
    void run(const QString& menuCode, platform::RemoteServer* first = nullptr) {
        platform::RemoteServer* servers[4] = {first ? first : main.get(), other.get(), other.get(), main.get()};
        // A named local, because constData() points into it and has to stay valid until exec
        // returns.
        const QByteArray code = menuCode.toUtf8();
        execFn(qApp, QGuiApplication::primaryScreen(), servers, 3, code.constData());
        QApplication::processEvents();
    }

    // Subwindows that hold anything but a TestForm are skipped, so a real form opened by mistake
    // counts as missing.
    QList<TestForm*> openForms() const {
        QList<TestForm*> forms;
        for (QMdiSubWindow* sub : host->area()->subWindowList())
            if (auto* f = qobject_cast<TestForm*>(sub->widget())) forms.append(f);
        return forms;
    }

    TestForm* formNamed(const QString& objectName) const {
        for (TestForm* f : openForms())
            if (f->objectName() == objectName) return f;
        return nullptr;
    }

    // A reference to the live log: later messages extend it and clearLog() empties it.
    const QList<MessageService::Record>& messages() const { return MessageService::instance().log(); }

    static inline QTemporaryDir dir;
    static inline QString dbPath;
    std::unique_ptr<TestHostForm> host;
    std::unique_ptr<platform::RemoteServer> main;
    std::unique_ptr<platform::RemoteServer> other;
    void* handle = nullptr;
    BalanceExecFunction execFn = nullptr;
};

TEST_F(ExecTest, WithoutTheWaybillQueryLibraryEveryCallIsRefusedInWordsAndRetried) {
    // With SiteAccount present, the library named by the variable is what stops the load, and not
    // a missing data set.
    host->addDataSet("SiteAccount", {"SITE_NAME", "PAYMENT_TYPE"});
    const QString missing = dir.filePath("nowhere/libGuest.so");
    qputenv("BALANCE_GUEST", missing.toLocal8Bit());
    load();
    EXPECT_EQ(dm_GlobalData, nullptr);
    run("frm_OpenAccount110");
    ASSERT_EQ(messages().size(), 1);
    const QString text = messages()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("详细：因为无法加载运单查询库libGuest.so（"))) << text.toStdString();
    EXPECT_TRUE(text.contains(missing)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("）调用失败！"))) << text.toStdString();
    EXPECT_EQ(messages()[0].icon, MessageService::Icon::Error);
    EXPECT_TRUE(openForms().isEmpty());

    // Found again (beside the module): the next call loads and opens the form.
    qunsetenv("BALANCE_GUEST");
    // clearFailures() leaves the log alone: the size of 1 below still counts the first message and
    // shows that the second call added none.
    MessageService::instance().clearFailures();
    run("frm_OpenAccount110");
    EXPECT_EQ(messages().size(), 1);
    EXPECT_NE(dm_GlobalData, nullptr);
    EXPECT_EQ(openForms().size(), 1);
}

TEST_F(ExecTest, MissingGlobalDataSetAtLoadIsReportedByExecAndRetried) {
    // "SiteAccount" is not there when the library loads.
    load();
    EXPECT_EQ(dm_GlobalData, nullptr);
    run("frm_OpenAccount110");
    ASSERT_EQ(messages().size(), 1);
    // The frame 详细：因为…调用失败！ goes around the reason, here 全局数据集"SiteAccount"不存在！, which brings its
    // own exclamation mark.
    EXPECT_EQ(messages()[0].text.toStdString(), "详细：因为全局数据集\"SiteAccount\"不存在！调用失败！");
    EXPECT_EQ(messages()[0].caption.toStdString(), "DLL调用");
    EXPECT_EQ(messages()[0].icon, MessageService::Icon::Error);
    EXPECT_TRUE(openForms().isEmpty());

    // Added after the library was loaded; the next exec has to find it without another dlopen.
    host->addDataSet("SiteAccount", {"SITE_NAME", "PAYMENT_TYPE"});
    MessageService::instance().clearFailures();
    run("frm_OpenAccount110");
    EXPECT_EQ(messages().size(), 1);
    EXPECT_EQ(openForms().size(), 1);
}

class LoadedExecTest : public ExecTest {
protected:
    void SetUp() override {
        // The base comes first because it creates the host. SiteAccount must then be added before
        // load(), or the module would start without its global data.
        ExecTest::SetUp();
        host->addDataSet("SiteAccount", {"SITE_NAME", "PAYMENT_TYPE"});
        load();
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests below can
        // use dm_GlobalData unchecked.
        ASSERT_NE(dm_GlobalData, nullptr);
    }
};

TEST_F(LoadedExecTest, LoadCreatesTheDataModulesAndUnloadFreesThem) {
    ASSERT_NE(dm_BasicData, nullptr);
    ASSERT_NE(dm_GlobalData, nullptr);
    // Index 2 because addStandardDataSets() adds site, BalanceType and AllSite in that order;
    // another set put before AllSite would break this.
    EXPECT_EQ(dm_GlobalData->AllSite, host->dataSets().at(2));
    ASSERT_NE(BalanceIni(), nullptr);
    EXPECT_EQ(BalanceIni()->filePath(),
              QDir(QCoreApplication::applicationDirPath()).filePath("WindowsIni/Balance.ini"));
    unload();
    EXPECT_EQ(dm_BasicData, nullptr);
    EXPECT_EQ(dm_GlobalData, nullptr);
    EXPECT_EQ(BalanceIni(), nullptr);
}

// The digits asked for and the rights granted can differ: 110 stays 110 for frm_OpenAccount, 111
// becomes 010 for frm_DepositConfirm and 000 for frm_BalanceFee, and 000 becomes 111 for
// frm_BalanceQuery. With frm_Balance_Radio the class name does not follow from the form name
// either.
TEST_F(LoadedExecTest, RightCodesFollowTheDispatchTable) {
    struct Case {
        const char* menuCode;
        const char* formName;
        const char* className;
        const char* rightCode;
    } cases[] = {
        {"frm_OpenAccount110", "frm_OpenAccount", "Tfrm_OpenAccount", "110"},
        {"frm_DepositConfirm111", "frm_DepositConfirm", "Tfrm_DepositConfirm", "010"},
        {"frm_BalanceQuery000", "frm_BalanceQuery", "Tfrm_BalanceQuery", "111"},
        {"frm_BalanceFee111", "frm_BalanceFee", "Tfrm_BalanceFee", "000"},
        {"frm_SiteDepositQuery101", "frm_SiteDepositQuery", "Tfrm_SiteDepositQuery", "101"},
        {"frm_Balance_Radio111", "frm_Balance_Radio", "Tfrm_BalanceQry2", "000"},
        {"frm_FinRptbyFinance111", "frm_FinRptbyFinance", "Tfrm_FinRptbyFinance", "000"},
    };
    for (const Case& c : cases) {
        run(c.menuCode);
        TestForm* form = formNamed(c.formName);
        ASSERT_NE(form, nullptr) << c.menuCode;
        EXPECT_EQ(form->className, c.className);
        EXPECT_EQ(form->rightCode(), c.rightCode) << c.menuCode;
        auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(sub->isMaximized());
        EXPECT_FALSE(sub->windowFlags() & Qt::WindowMinimizeButtonHint);
    }
    EXPECT_TRUE(messages().isEmpty());
    // The forms stay open through the loop, so seven different names give seven creations.
    EXPECT_EQ(TestForm::created, int(std::size(cases)));
    EXPECT_TRUE(host->messages.contains(platform::HostMessageEvent::FormCreated));
}

TEST_F(LoadedExecTest, SecondPickShowsTheSameInstanceWithItsFirstRightCode) {
    run("frm_OpenAccount110");
    run("frm_BalanceQuery000");
    // The digits differ from the first pick on purpose: a reused form that took them over would
    // report 000 below.
    run("frm_OpenAccount000");
    ASSERT_EQ(openForms().size(), 2);
    TestForm* form = formNamed("frm_OpenAccount");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->rightCode(), "110");
    EXPECT_EQ(host->area()->activeSubWindow(), form->parentWidget());
    EXPECT_EQ(TestForm::created, 2);

    // Closed, the next pick creates a new one and applies the new right code.
    form->parentWidget()->close();
    // Lets whatever the close has posted run, so that the next pick no longer finds the old form.
    QApplication::processEvents();
    run("frm_OpenAccount011");
    EXPECT_EQ(TestForm::created, 3);
    ASSERT_NE(formNamed("frm_OpenAccount"), nullptr);
    EXPECT_EQ(formNamed("frm_OpenAccount")->rightCode(), "011");
}

TEST_F(LoadedExecTest, RadioAndQry2KeepApartAndUnknownNamesHaveNoForm) {
    run("frm_Balance_Radio000");
    ASSERT_EQ(openForms().size(), 1);
    // With three characters taken off as digits, frm_OpenAccount leaves frm_OpenAcco, and "ab" is
    // too short to split. frm_BalanceQry2000 is refused although Tfrm_BalanceQry2 is registered,
    // because the name that leads to that class is frm_Balance_Radio.
    const char* unknown[] = {"frm_BalanceQry2000", "frm_openaccount110", "frm_OpenAccount", "abc", "ab", "",
                             "frm_Nothing000"};
    for (const char* code : unknown) {
        MessageService::instance().clearLog();
        run(code);
        ASSERT_EQ(messages().size(), 1) << code;
        EXPECT_EQ(messages()[0].text.toStdString(), kNoForm) << code;
        EXPECT_EQ(messages()[0].caption.toStdString(), "DLL调用");
        EXPECT_EQ(messages()[0].icon, MessageService::Icon::Error);
    }
    EXPECT_EQ(openForms().size(), 1);
}

TEST_F(LoadedExecTest, UnregisteredClassSaysTheFunctionIsNotProvided) {
    // One MDI class and one dialog class, to cover both kinds of factory. Their form names are
    // still known, hence an information box and not the error for unknown forms. The next load()
    // registers both again.
    UnregisterForm("Tfrm_TransType");
    UnregisterForm("Tfrm_BalanceDeposit");
    run("frm_TransType111");
    run("frm_BalanceDeposit000");
    ASSERT_EQ(messages().size(), 2);
    for (const auto& m : messages()) {
        EXPECT_EQ(m.text.toStdString(), "详细：此功能尚未提供！");
        EXPECT_EQ(m.caption.toStdString(), "DLL调用");
        EXPECT_EQ(m.icon, MessageService::Icon::Information);
    }
    EXPECT_TRUE(openForms().isEmpty());
    EXPECT_TRUE(TestDialog::visits.isEmpty());
}

TEST_F(LoadedExecTest, SameConnectionsDoNotRebindTheScratchDataSets) {
    run("frm_OpenAccount110");
    EXPECT_EQ(dm_BasicData->HostConnection, main.get());
    EXPECT_EQ(dm_BasicData->comm->remoteServer(), main.get());
    EXPECT_EQ(dm_GlobalData->AccountServer, other.get());
    EXPECT_EQ(dm_GlobalData->BillServer, other.get());
    EXPECT_EQ(dm_GlobalData->ReportServer, main.get());

    // Pointed elsewhere behind the entry's back: the same element 0 leaves it so.
    dm_BasicData->comm->setRemoteServer(other.get());
    dm_BasicData->comm2->setRemoteServer(other.get());
    run("frm_OpenAccount110");
    EXPECT_EQ(dm_BasicData->comm->remoteServer(), other.get());
    EXPECT_EQ(dm_BasicData->comm2->remoteServer(), other.get());

    // A different element 0 rebinds all three.
    auto third = openConnection();
    run("frm_OpenAccount110", third.get());
    EXPECT_EQ(dm_BasicData->HostConnection, third.get());
    EXPECT_EQ(dm_BasicData->comm->remoteServer(), third.get());
    EXPECT_EQ(dm_BasicData->comm1->remoteServer(), third.get());
    EXPECT_EQ(dm_BasicData->comm2->remoteServer(), third.get());
    // third is destroyed when the test body ends, before TearDown, so the data module is pointed
    // back to a connection that is still alive.
    dm_BasicData->BindHostConnection(main.get());
}

TEST_F(LoadedExecTest, VoucherDialogsGetTheOpenAccountCenters) {
    // Visits are recorded in call order, and the checks below pick them by index 0 to 3.
    run("frm_BalanceDeposit000");
    run("frm_BalanceTransfer000");
    run("frm_BalanceDeposit1000");
    run("frm_BankRecharge_OL000");
    EXPECT_TRUE(messages().isEmpty());
    ASSERT_EQ(TestDialog::visits.size(), 4);

    const DialogVisit& a = TestDialog::visits[0];
    EXPECT_EQ(a.objectName, "frm_BalanceDeposit");
    QStringList sorted = a.items;
    sorted.sort();
    // Sorted by code unit, since order is not part of this check. The closed account at 中心Z is
    // absent, while the site's account at itself is listed.
    EXPECT_EQ(sorted, (QStringList{"中心X", "中心Y", "网点A", "财务中心F"}));
    EXPECT_EQ(a.keys, a.items);
    EXPECT_EQ(a.itemIndex, 0);
    EXPECT_FALSE(a.forced);

    // Ordered by center (GBK order: cai, wang, zhong), with the login's finance center preselected.
    const DialogVisit& d = TestDialog::visits[1];
    EXPECT_EQ(d.items, (QStringList{"财务中心F", "网点A", "中心X", "中心Y"}));
    EXPECT_EQ(d.items.value(d.itemIndex), "财务中心F");

    // Both account tables.
    for (int i : {2, 3}) {
        QStringList c = TestDialog::visits[i].items;
        c.sort();
        EXPECT_EQ(c, (QStringList{"中心X", "中心Y", "在线中心", "网点A", "财务中心F"})) << i;
        EXPECT_EQ(TestDialog::visits[i].itemIndex, 0);
    }
}

TEST_F(LoadedExecTest, TransferKeepsTheFirstCenterWhenTheFinanceCenterIsNotListed) {
    host->setValue("FinanceCenter", "别处");
    run("frm_BalanceTransfer000");
    ASSERT_EQ(TestDialog::visits.size(), 1);
    // 0 and not -1: a finance center outside the list leaves the first entry selected.
    EXPECT_EQ(TestDialog::visits[0].itemIndex, 0);
}

TEST_F(LoadedExecTest, ForcedRechargeGetsTheAccountBelowItsClosingAmount) {
    run("frm_BalanceDeposit2000");
    ASSERT_EQ(TestDialog::visits.size(), 1);
    const DialogVisit& v = TestDialog::visits[0];
    // Not the closed account, not the site's account at itself.
    EXPECT_EQ(v.items, QStringList{"中心Y"});
    EXPECT_TRUE(v.forced);
    EXPECT_DOUBLE_EQ(v.balance, 0.0);
    // The closing amount is handed over, not the watch amount of 300.
    EXPECT_DOUBLE_EQ(v.closeMoney, 500.0);
    EXPECT_TRUE(messages().isEmpty());

    // User type 2 gets neither a dialog nor a message, so the count stays at the one earlier
    // visit.
    host->setValue("userType", "2");
    run("frm_BalanceDeposit2000");
    EXPECT_EQ(TestDialog::visits.size(), 1);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(LoadedExecTest, SiteWithoutAccountsIsToldSoExceptByTheForcedRecharge) {
    host->setValue("site", "网点B");
    run("frm_BalanceDeposit2000");
    EXPECT_TRUE(messages().isEmpty());
    for (const char* code :
         {"frm_BalanceDeposit000", "frm_BalanceDeposit1000", "frm_BankRecharge_OL000", "frm_BalanceTransfer000"}) {
        MessageService::instance().clearLog();
        run(code);
        ASSERT_EQ(messages().size(), 1) << code;
        EXPECT_EQ(messages()[0].text.toStdString(), kNoAccount);
        EXPECT_EQ(messages()[0].caption.toStdString(), "开户网点");
        EXPECT_EQ(messages()[0].icon, MessageService::Icon::Warning);
    }
    EXPECT_TRUE(TestDialog::visits.isEmpty());
}

TEST_F(LoadedExecTest, SiteNameWithAQuoteIsQuotedInThePreCheck) {
    // The name is handed over raw. Unescaped, its quote would end the SQL literal early and turn
    // the pre-check into a failed call.
    host->setValue("site", "O'Brien");
    run("frm_BalanceDeposit000");
    EXPECT_TRUE(messages().isEmpty()) << messages().value(0).text.toStdString();
    ASSERT_EQ(TestDialog::visits.size(), 1);
    EXPECT_EQ(TestDialog::visits[0].items, QStringList{"中心X"});
}

TEST_F(LoadedExecTest, FailingPreCheckIsReportedAsAFailedCall) {
    platform::SocketConnection closed;  // never opened: every call fails
    run("frm_BalanceDeposit000", &closed);
    ASSERT_EQ(messages().size(), 1);
    const QString text = messages()[0].text;
    EXPECT_TRUE(text.startsWith("详细：因为")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("调用失败！")) << text.toStdString();
    // Longer than the bare frame, so some reason stands between its two halves; the wording is
    // left open.
    EXPECT_GT(text.size(), QString("详细：因为调用失败！").size());
    EXPECT_EQ(messages()[0].caption.toStdString(), "DLL调用");
    EXPECT_EQ(messages()[0].icon, MessageService::Icon::Error);
    EXPECT_TRUE(TestDialog::visits.isEmpty());
    // closed dies with the test body, so the binding returns to main before TearDown.
    dm_BasicData->BindHostConnection(main.get());
}

TEST_F(LoadedExecTest, FewerThanFourConnectionsIsRefusedWithoutACrash) {
    platform::RemoteServer* two[2] = {main.get(), main.get()};
    // Called directly because run() passes four connections. The 1 is the highest index of the
    // two-element array, and elements 2 and 3 would lie outside it.
    execFn(qApp, QGuiApplication::primaryScreen(), two, 1, "frm_OpenAccount110");
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0].text.toStdString(), "详细：因为宿主传入的连接不足四个调用失败！");
    EXPECT_TRUE(openForms().isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs the binary without the test's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
