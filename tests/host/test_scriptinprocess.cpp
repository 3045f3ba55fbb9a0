// The runner in this process over a small form that does what the recharge forms will:
// open a payment page (a browser program started with the address, or the shell's open),
// which the desktop opener records instead of starting a browser for expect-url; and end the
// whole program from its close button, a moment later, which expect-exit accepts.
#include "hostapplication.h"
#include "hostmainwindow.h"
#include "hostsession.h"
#include "scriptrunner.h"

#include "ufrm_Basic.h"

#include <platform/messageservice.h>
#include <platform/urlopener.h>

#include <QMdiArea>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class PaymentForm : public Tfrm_Basic {
public:
    explicit PaymentForm(QWidget* parent) : Tfrm_Basic(parent) {
        setObjectName(QStringLiteral("frm_Pay"));
        SetCaption(QStringLiteral("在线充值"));
        auto* pay = new QPushButton(QStringLiteral("充值"), this);
        pay->setObjectName(QStringLiteral("Button1"));
        connect(pay, &QPushButton::clicked, this, [] {
            platform::UrlOpener::startProgram(
                QStringLiteral("iexplore"),
                {QStringLiteral("http://127.0.0.1:9/pay?&out_trade_no=K1&product_fee=10.5")});
        });
        auto* reopen = new QPushButton(QStringLiteral("重新打开"), this);
        reopen->setObjectName(QStringLiteral("Button2"));
        reopen->move(0, 40);
        connect(reopen, &QPushButton::clicked, this,
                [] { platform::UrlOpener::open(QStringLiteral("http://127.0.0.1:9/tiaozhuan.aspx?K2")); });
        auto* close = new QPushButton(QStringLiteral("关闭"), this);
        close->setObjectName(QStringLiteral("Button3"));
        close->move(0, 80);
        connect(close, &QPushButton::clicked, this,
                [] { QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(5); }); });
    }
};

class ScriptInProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MessageService::reset();
        window = new HostMainWindow;
        static_cast<HostApplication*>(qApp)->setMainWindow(window);
        window->show();
        form = new PaymentForm(window->mdiArea());
        form->ShowInMdiArea(window->mdiArea());
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        static_cast<HostApplication*>(qApp)->setMainWindow(nullptr);
        delete window;
        platform::MessageService::reset();
    }

    // Runs the script to its end and returns what it reported; the opener's hook is checked
    // to be in place while it runs and gone after.
    QString runScript(const QString& text) {
        HostSession session{HostOptions{}};
        QString report;
        {
            ScriptRunner runner(window, &session);
            EXPECT_TRUE(runner.loadText(text)) << runner.error().toStdString();
            runner.start();
            runner.concludeAfterExit(QCoreApplication::exec());  // as balance-host does
            EXPECT_TRUE(runner.finished());
            EXPECT_TRUE(platform::UrlOpener::hasHook());
            report = runner.report();
            EXPECT_EQ(runner.exitCode(), report.startsWith("脚本通过") ? 0 : 1);
        }
        EXPECT_FALSE(platform::UrlOpener::hasHook()) << "real opening is restored";
        return report;
    }

    HostMainWindow* window = nullptr;
    PaymentForm* form = nullptr;
};

TEST_F(ScriptInProcessTest, OpenedAddressesAreRecordedAndCheckedInOrder) {
    EXPECT_EQ(runScript("click frm_Pay.Button1\n"
                        "expect-url http://127.0.0.1:9/pay?&out_trade_no=K1\n"
                        "click frm_Pay.Button2\n"
                        "click frm_Pay.Button1\n"
                        "expect-url http://127.0.0.1:9/pay?\n"),  // the last of the two
              "脚本通过：5步");
    const struct {
        const char* script;
        const char* reason;
    } failing[] = {
        {"click frm_Pay.Button2\nexpect-url http://127.0.0.1:9/pay?\n",
         "script:2: expect-url http://127.0.0.1:9/pay?\n  失败：打开的网址是\"http://127.0.0.1:9/tiaozhuan.aspx?K2\"，"
         "应以\"http://127.0.0.1:9/pay?\"开头"},
        {"click frm_Pay.Button2\nexpect-url http://127.0.0.1:9/tiaozhuan.aspx?K2\nexpect-url http://\n",
         "script:3: expect-url http://\n  失败：没有打开新的网址，应以\"http://\"开头"},
        {"expect-url http://\n", "script:1: expect-url http://\n  失败：没有打开新的网址"},
    };
    for (const auto& c : failing)
        EXPECT_TRUE(runScript(QString::fromUtf8(c.script)).startsWith(QString::fromUtf8(c.reason)))
            << c.script << "\n"
            << runScript(QString::fromUtf8(c.script)).toStdString();
}

TEST_F(ScriptInProcessTest, TheProgramEndingAMomentAfterTheLineBeforeSatisfiesExpectExit) {
    EXPECT_EQ(runScript("click frm_Pay.Button3\nexpect-exit 5\n"), "脚本通过：2步");
    EXPECT_EQ(runScript("click frm_Pay.Button3\nexpect-exit\n"), "脚本通过：2步");
    EXPECT_TRUE(runScript("click frm_Pay.Button3\nexpect-exit 0\n")
                    .startsWith("script:2: expect-exit 0\n  失败：程序的退出码是5，应为0"));
    EXPECT_TRUE(
        runScript("click frm_Pay.Button1\nexpect-exit\n").startsWith("script:2: expect-exit\n  失败：程序没有退出"));
}

}  // namespace
