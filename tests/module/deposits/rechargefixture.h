#pragma once
// What the online recharge tests share: the deposit fixture with payee accounts, minimums and a
// second-level finance center clerk; a real balance-paysandbox process (and, for booking, a real
// balance-server on the same database file); the provider's addresses as the host publishes
// them; Url.ini in the test folder; and the desktop's URL opener recording what it was given.

#include "depositfixture.h"
#include "paymentsupport.h"

#include "udm_GlobalData.h"
#include "urecharge.h"

#include <platform/clientdataset.h>
#include <platform/inistorage.h>
#include <platform/urlopener.h>

#include <QRegularExpression>

namespace rechargetest {

using deposittest::sq;

inline QString rechargeSql() {
    return deposittest::extraSql() +
           QStringLiteral(
               "INSERT INTO TAB_SITE_ACCOUNT (SITE_NAME, PAYMENT_TYPE, ACCOUNT_NAME, VALIDATE_CODE) VALUES"
               " ('divido', '支付宝', 'divido收款', 'k-divido'), ('甲站', '支付宝', '甲站商户', 'k-甲站'),"
               " ('voziva', '支付宝', 'voziva商户', 'k-voziva');"
               "INSERT INTO TAB_CFT_LOWMONEY (CENTER_NAME, TYPE, MIN_MONEY) VALUES ('divido', '支付宝', 100),"
               " ('divido', '银联', 50), ('上海', '银联', 100000);"
               "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, BL_OPEN) "
               "VALUES"
               " ('3001', 'voziva会计', 'voziva', '财务', '2', 1), ('2002', '甲站管理', '甲站', '出纳', '2', 1);");
}

class RechargeTest : public deposittest::DepositTest {
protected:
    RechargeTest() : DepositTest(rechargeSql()) {}

    void SetUp() override {
        recharge::SetUrlIniFolder(env.folder());
        platform::UrlOpener::setHook([this](const QString& target, const QStringList&) {
            opened.append(target);
            return openSucceeds;
        });
    }
    void TearDown() override {
        platform::UrlOpener::setHook({});
        recharge::SetUrlIniFolder(QString());
    }

    // A sandbox that notifies `paymentsPort` (nothing listens there unless a server is started).
    void startSandbox(quint16 paymentsPort = 1) {
        sandbox = ::startSandbox(paymentsPort);
        ASSERT_TRUE(sandbox->ready(1)) << sandbox->log().toStdString();
    }
    QString sandboxUrl(const QString& path = QString()) const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(sandbox ? sandbox->port() : 1) + path;
    }

    // The login, with the provider's addresses published as run.sh's [deployment] names them and
    // the site's payee accounts in "SiteAccount".
    void loginAs(const FormTestEnvironment::Login& login) {
        env.login(login);
        env.host().setValue(QStringLiteral("PAY_BY_USER_SHOW"), sandboxUrl(QStringLiteral("wallet/pay?")));
        env.host().setValue(QStringLiteral("PayURL"), sandboxUrl(QStringLiteral("gateway/pay?")));
        env.host().setValue(QStringLiteral("PayRedirectHost"), sandboxUrl());
        env.host().setValue(QStringLiteral("UnionPayURL"), sandboxUrl(QStringLiteral("RZYLInterface/qryYLUrl.do?")));
        env.host().setValue(QStringLiteral("PayStatusURL"), sandboxUrl());
        env.host().setValue(QStringLiteral("PayStatusURL2"), sandboxUrl());
        env.host().setValue(QStringLiteral("UnionPayMerchant"), QStringLiteral("898000000000001"));
        env.host().setValue(QStringLiteral("ClientIP"), QStringLiteral("127.0.0.1"));
        platform::ClientDataSet* accounts = dm_GlobalData->cdsSiteAccount;
        accounts->close();
        accounts->setCommandText(QStringLiteral("select * from tab_site_account"));
        accounts->open();
    }

    // The center list as the module entry fills it.
    template <class Dialog>
    std::unique_ptr<Dialog> openDialog(const FormTestEnvironment::Login& login, const QString& centers = "divido") {
        loginAs(login);
        auto dialog = std::make_unique<Dialog>();
        dialog->centerCombo()->setItemsText(centers);
        dialog->centerCombo()->setKeyItemsText(centers);
        dialog->centerCombo()->setItemIndex(0);
        dialog->show();
        return dialog;
    }

    QString urlIni(const QString& section, const QString& key) const {
        return platform::IniStorage(recharge::UrlIniPath()).readString(section, key);
    }
    QString sandboxOrderId(const QString& pageUrl) {
        const HttpAnswer page = http("GET", pageUrl);
        EXPECT_EQ(page.status, 200) << page.body.toStdString();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("name=\"id\" value=\"([^\"]+)\"")).match(QString::fromUtf8(page.body));
        return m.hasMatch() ? m.captured(1) : QString();
    }

    QStringList opened;
    bool openSucceeds = true;
    std::unique_ptr<Program> sandbox;
};

}  // namespace rechargetest
