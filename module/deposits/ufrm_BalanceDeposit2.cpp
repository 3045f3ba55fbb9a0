#include "ufrm_BalanceDeposit2.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<Tfrm_BalanceDeposit2> frm_BalanceDeposit2;

Tfrm_BalanceDeposit2::Tfrm_BalanceDeposit2(QWidget* owner)
    : TVoucherDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frm_BalanceDeposit2"));
    setWindowTitle(FormCaption);
    setFixedSize(576, 250);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    c = recharge::BuildLayout(this, outer, QStringLiteral("预付款财付通充值"), QString(), recharge::WalletType, true);

    auto* line = new QHBoxLayout;
    lbl1 = new QLabel(this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setStyleSheet(QStringLiteral("color: red;"));
    Button4 = NewButton(this, QStringLiteral("Button4"), QStringLiteral("支付查询(&Q)"), Qt::ClickFocus,
                        [this] { Button4Click(); });
    line->addWidget(lbl1, 1);
    line->addWidget(Button4);
    outer->addLayout(line);
    buildPanel(outer);

    connect(c.Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(c.Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    SetRemarkEnter(c.DBEditEh5, [this] { Button1Click(); });
    frm_BalanceDeposit2 = this;
    FormCreate();
}

Tfrm_BalanceDeposit2::~Tfrm_BalanceDeposit2() {
    UnhookHandlers(cds, DataView1);
    if (frm_BalanceDeposit2 == this) frm_BalanceDeposit2 = nullptr;
}

void Tfrm_BalanceDeposit2::buildPanel(QVBoxLayout* outer) {
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::StyledPanel);
    auto* panel = new QVBoxLayout(Panel2);
    panel->setContentsMargins(2, 2, 2, 2);
    auto* row = new QHBoxLayout;
    DBComboBoxEh2 = NewChoices<platform::DBComboBoxEh>(
        Panel2, QStringLiteral("DBComboBoxEh2"),
        {QStringLiteral("全部"), QStringLiteral("支付成功"), QStringLiteral("等待支付")});
    AddCaptioned(row, QStringLiteral("支付状态"), DBComboBoxEh2);
    std::tie(GroupBox2, DBDateTimeEditEh1, DBDateTimeEditEh2) =
        NewDateRangeBox(Panel2, QStringLiteral("GroupBox2"), QStringLiteral("查询日期范围(31天以内)"),
                        QStringLiteral("DBDateTimeEditEh1"), QStringLiteral("DBDateTimeEditEh2"));
    Button3 = NewButton(Panel2, QStringLiteral("Button3"), QStringLiteral("刷新"), Qt::ClickFocus,
                        [this] { Button3Click(); });
    row->addWidget(Button3);
    WorkPanel1 = new TWorkPanel(Panel2);
    WorkPanel1->setObjectName(QStringLiteral("WorkPanel1"));
    row->addWidget(WorkPanel1);
    row->addStretch(1);
    panel->addLayout(row);
    // The dialog is narrow: the date range has a line of its own.
    panel->addWidget(GroupBox2);

    cds = NewDataSet(this, QStringLiteral("cds"), true);
    DataView1 = new TDataView(Panel2, QStringLiteral("DataView1"));
    DataView1->DataViewGrid->setColumns(recharge::PaymentColumns(false));
    DataView1->DataViewGrid->setFrozenCols(2);
    DataView1->SetDataSet(cds);
    panel->addWidget(DataView1, 1);
    outer->addWidget(Panel2, 1);
    Panel2->setVisible(false);
}

void Tfrm_BalanceDeposit2::FormCreate() {
    // A dialog is no menu form: its list is bound to the host connection here.
    cds->setRemoteServer(dm_BasicData->HostConnection);
    m_clerk = recharge::Clerk::Read();
    m_clerk.Show(c);
    m_financeCenter = GetGlobalValue(QStringLiteral("FinanceCenter"));
    c.cbbDepositType->setCurrentText(recharge::WalletType);
    ShowWholeDay(DBDateTimeEditEh1, DBDateTimeEditEh2, QDate::currentDate());
    CentreOnDesktop();
    c.DBNumberEditEh2->setFocus();
}

void Tfrm_BalanceDeposit2::setForced(bool forced, double balance, double closeMoney) {
    m_forced = forced;
    m_balance = balance;
    m_closeMoney = closeMoney;
}

void Tfrm_BalanceDeposit2::showEvent(QShowEvent* event) {
    FormShow();
    TVoucherDialog::showEvent(event);
}

void Tfrm_BalanceDeposit2::FormShow() {
    if (!Panel2->isVisible()) setFixedSize(576, 286);
    lbl1->setText(QStringLiteral("账户当前余额:") + SqlMoney(m_balance) + QStringLiteral(";关闭结算金额为:") +
                  SqlMoney(m_closeMoney));
}

bool Tfrm_BalanceDeposit2::FormCloseQuery() const {
    return !m_forced;
}

// The window menu, Alt+F4 and the window manager all come here; Escape comes through reject.
void Tfrm_BalanceDeposit2::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    TVoucherDialog::closeEvent(event);
}

void Tfrm_BalanceDeposit2::reject() {
    if (FormCloseQuery()) TVoucherDialog::reject();
}

void Tfrm_BalanceDeposit2::Button1Click() {
    recharge::WalletRecharge(this, c, m_clerk);
}

void Tfrm_BalanceDeposit2::Button2Click() {
    m_forced = false;
    done(QDialog::Rejected);
    // Every event loop ends, the host's own with the modal one: the application closes.
    QCoreApplication::exit(0);
}

void Tfrm_BalanceDeposit2::Button4Click() {
    setFixedSize(576, 456);
    Panel2->setVisible(true);
}

QString Tfrm_BalanceDeposit2::StatusQueryText(const QString& start, const QString& end, const QString& financeCenter,
                                              const QString& site, const QString& status) {
    SqlText sql(
        u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/t.GUID,t.BALANCE_DATE, t.REMARK,t.BALANCE_CONFIRM_MONEY,"
        u"t.CENTER_NAME,t.BALANCE_MAN,t.SITE_NAME,t.BALANCE_MAN_CODE, t.BL_CONFIRM  from tab_balance_detail t "
        u"where t.balance_date between  ");
    sql.date(start).add(u" and  ").date(end).add(u" and t.BALANCE_TYPE='支付宝充值'  and t.CENTER_NAME=");
    sql.text(financeCenter).add(u"  and t.site_name=").text(site).add(u" ");
    sql.addIf(status == QStringLiteral("等待支付"), u" and t.BL_CONFIRM=0 ");
    sql.addIf(status == QStringLiteral("支付成功"), u" and t.BL_CONFIRM=1 ");
    return sql.add(u" order by t.balance_date,t.balance_order");
}

void Tfrm_BalanceDeposit2::Button3Click() {
    const QString start = DBDateTimeEditEh1->text();
    const QString end = DBDateTimeEditEh2->text();
    if (CheckDateRange(start, end, 31, true)) return;
    RunQuery(this, WorkPanel1, cds, StatusQueryText(start, end, m_financeCenter, m_clerk.site, DBComboBoxEh2->text()));
}
