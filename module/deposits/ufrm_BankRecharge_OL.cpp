/*
 * Takes an amount and a remark for a bank card recharge, stores the order and sends the user to
 * the payment page. The constructor builds the shared recharge layout and then runs FormCreate,
 * which reads the clerk whose site and employee details go into the order. Button1Click does the
 * work in a fixed sequence: checks, confirmation, two inserts in one transaction, then the
 * browser. One generated key ties the detail row, the trade row and the payment link together.
 */
#include "ufrm_BankRecharge_OL.h"

#include "udm_BasicData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QComboBox>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QComboBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

QPointer<Tfrm_BankRecharge_OL> frm_BankRecharge_OL;

Tfrm_BankRecharge_OL::Tfrm_BankRecharge_OL(QWidget* owner)
    : TVoucherDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frm_BankRecharge_OL"));
    setWindowTitle(FormCaption);
    setFixedSize(576, 250);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    c = recharge::BuildLayout(this, outer, QStringLiteral("第三方支付充值(您的存款须经结算中心确认后才能生效)"),
                              QStringLiteral("预付款银联充值"), recharge::BankType, false);
    connect(c.Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(c.Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    SetRemarkEnter(c.DBEditEh5, [this] { Button1Click(); });
    frm_BankRecharge_OL = this;
    // Must come after BuildLayout, because it fills and focuses the controls held in c.
    FormCreate();
}

Tfrm_BankRecharge_OL::~Tfrm_BankRecharge_OL() {
    // A newer dialog may have taken over the pointer; it is cleared only while it still refers to
    // this one.
    if (frm_BankRecharge_OL == this) frm_BankRecharge_OL = nullptr;
}

void Tfrm_BankRecharge_OL::FormCreate() {
    m_clerk = recharge::Clerk::Read();
    m_clerk.Show(c);
    c.cbbDepositType->setCurrentText(recharge::BankType);
    CentreOnDesktop();
    c.DBNumberEditEh2->setFocus();
}

void Tfrm_BankRecharge_OL::Button2Click() {
    close();
}

// The key is the GUID of the detail row as well, which links the two rows. Oracle counts date
// arithmetic in days, so sysdate+1 puts PAYTIMEOUT one day after TXNTIME.
QString Tfrm_BankRecharge_OL::TradeInsert(const QString& key, const QString& merchant) {
    return SqlText(u"insert into TAB_UNIONPAY_TRADE(GUID,ORDERID,TXNTIME,FINE_MONEY,PAYTIMEOUT,STATUS) values(")
        .text(key)
        .add(u",")
        .text(merchant)
        .add(u",sysdate, 360,sysdate+1,0)");
}

void Tfrm_BankRecharge_OL::Button1Click() {
    const QString type = c.cbbDepositType->currentText().trimmed();
    if (type.isEmpty()) {
        platform::MessageService::instance().warning(recharge::TypeMissing, windowTitle());
        return;
    }
    // The statements below write bank orders only, so another type ends the click without a
    // message.
    if (type != recharge::BankType) return;
    const QString center = c.DBComboBoxEh1->text();
    const std::optional<double> amount =
        recharge::CheckAmount(this, c.DBNumberEditEh2, m_clerk.ownerSite, QStringLiteral("银联"));
    // Nothing has been written yet, so a rejected amount or a declined question leaves the input
    // as it was.
    if (!amount || !recharge::Confirm(this, center, *amount)) return;
    Guarded(this, [&] {
        const qint64 number = recharge::OrderNumber(GetServerDateTime());
        const QString key = recharge::NewOrderKey();
        const QString remark = c.DBEditEh5->toPlainText().trimmed();
        const QString amountText = SqlMoney(*amount);
        const QString merchant = GetGlobalValue(QStringLiteral("UnionPayMerchant"));
        platform::ClientDataSet& comm = *dm_BasicData->comm;
        {
            // The detail and its trade row together or not at all.
            ScopedTransaction transaction(comm);
            comm.close();
            comm.setCommandText(recharge::DetailInsert(QStringLiteral("tab_balance_detail"), key, recharge::BankType,
                                                       remark, number, *amount, center, m_clerk.site,
                                                       m_clerk.employeeName, m_clerk.employeeCode));
            comm.execute();
            QThread::msleep(100);
            comm.close();
            comm.setCommandText(TradeInsert(key, merchant));
            comm.execute();
            transaction.commit();
        }
        // Reached only after the commit: an exception from either insert leaves the lambda first,
        // so the typed amount and remark stay in the boxes.
        c.DBNumberEditEh2->clearValue();
        c.DBEditEh5->setPlainText(QString());
        platform::MessageService::instance().information(recharge::Submitted, windowTitle());
        const QString url = GetGlobalValue(QStringLiteral("UnionPayURL")) + QStringLiteral("&out_trade_no=") + key +
                            QStringLiteral("&product_fee=") + amountText;
        // Opened last, so that the order named in out_trade_no is already stored when the payment
        // page loads.
        recharge::OpenPaymentPage(key, url, url);
    });
}
