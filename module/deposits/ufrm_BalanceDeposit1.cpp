#include "ufrm_BalanceDeposit1.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<Tfrm_BalanceDeposit1> frm_BalanceDeposit1;

Tfrm_BalanceDeposit1::Tfrm_BalanceDeposit1(QWidget* owner)
    : TVoucherDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frm_BalanceDeposit1"));
    setWindowTitle(FormCaption);
    setFixedSize(576, 250);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    c = recharge::BuildLayout(this, outer, QStringLiteral("预付款财付通充值"), QStringLiteral("支付宝财付通充值"),
                              recharge::WalletType, true);
    connect(c.Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(c.Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    SetRemarkEnter(c.DBEditEh5, [this] { Button1Click(); });
    frm_BalanceDeposit1 = this;
    FormCreate();
}

Tfrm_BalanceDeposit1::~Tfrm_BalanceDeposit1() {
    if (frm_BalanceDeposit1 == this) frm_BalanceDeposit1 = nullptr;
}

void Tfrm_BalanceDeposit1::FormCreate() {
    m_clerk = recharge::Clerk::Read();
    m_clerk.Show(c);
    c.cbbDepositType->setCurrentText(recharge::WalletType);
    CentreOnDesktop();
    c.DBNumberEditEh2->setFocus();
}

void Tfrm_BalanceDeposit1::Button1Click() {
    recharge::WalletRecharge(this, c, m_clerk);
}

void Tfrm_BalanceDeposit1::Button2Click() {
    close();
}
