#include "ufrm_BalanceDeposit.h"

#include "formscaffold.h"
#include "uformservices.h"
#include "ucommon.h"
#include "usqltext.h"
#include "udm_BasicData.h"
#include "uhostcontext.h"
#include "uvoucher.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

using platform::MessageService;

QPointer<Tfrm_BalanceDeposit> frm_BalanceDeposit;

namespace {

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

platform::DBEditEh* identityBox(QWidget* parent, const char* name) {
    auto* edit = new platform::DBEditEh(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    return edit;
}

}  // namespace

Tfrm_BalanceDeposit::Tfrm_BalanceDeposit(QWidget* owner) : TVoucherDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frm_BalanceDeposit"));
    setWindowTitle(FormCaption);
    setFixedSize(576, 250);
    buildLayout();
    frm_BalanceDeposit = this;
    // Enter in the remark starts the deposit (no line break).
    SetRemarkEnter(DBEditEh5, [this] { Button1Click(); });
    FormCreate();
}

Tfrm_BalanceDeposit::~Tfrm_BalanceDeposit() {
    if (frm_BalanceDeposit == this) frm_BalanceDeposit = nullptr;
}

void Tfrm_BalanceDeposit::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    GroupBox1 = new QGroupBox(QStringLiteral("开户网点存款单(您的存款须经结算中心确认后才能生效)"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    outer->addWidget(GroupBox1);

    auto* grid = new QGridLayout(GroupBox1);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);

    DBComboBoxEh1 = new platform::DBComboBoxEh(GroupBox1);
    DBComboBoxEh1->setObjectName(QStringLiteral("DBComboBoxEh1"));
    DBComboBoxEh1->setEditable(false);  // drop-down list
    DBComboBoxEh1->setFocusPolicy(Qt::ClickFocus);

    DBNumberEditEh2 = new platform::DBNumberEditEh(GroupBox1);
    DBNumberEditEh2->setObjectName(QStringLiteral("DBNumberEditEh2"));
    DBNumberEditEh2->setMaxValue(1000000.0);
    QFont amountFont = DBNumberEditEh2->font();
    amountFont.setBold(true);
    DBNumberEditEh2->setFont(amountFont);
    DBNumberEditEh2->setStyleSheet(QStringLiteral("color: red;"));
    DBNumberEditEh2->clearValue();

    DBEditEh5 = new platform::DBMemoEh(GroupBox1);
    DBEditEh5->setObjectName(QStringLiteral("DBEditEh5"));
    DBEditEh5->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    DBEditEh5->setTabChangesFocus(true);
    DBEditEh5->setFixedSize(485, 54);

    DBEditEh1 = identityBox(GroupBox1, "DBEditEh1");
    DBEditEh2 = identityBox(GroupBox1, "DBEditEh2");
    DBEditEh3 = identityBox(GroupBox1, "DBEditEh3");
    DBEditEh4 = identityBox(GroupBox1, "DBEditEh4");

    AddCaptioned(grid, 0, 0, QStringLiteral("结算中心"), DBComboBoxEh1);
    AddCaptioned(grid, 0, 2, QStringLiteral("存款金额"), DBNumberEditEh2);
    AddCaptioned(grid, 1, 0, QStringLiteral("备注"), DBEditEh5, 3, Qt::AlignTop);
    grid->addWidget(separator(GroupBox1), 2, 0, 1, 4);
    AddCaptioned(grid, 3, 0, QStringLiteral("存款网点"), DBEditEh1);
    AddCaptioned(grid, 3, 2, QStringLiteral("存款人"), DBEditEh2);
    AddCaptioned(grid, 4, 0, QStringLiteral("存款人编号"), DBEditEh3);
    AddCaptioned(grid, 4, 2, QStringLiteral("计算机标识"), DBEditEh4);
    grid->addWidget(separator(GroupBox1), 5, 0, 1, 4);

    Button1 = NewButton(GroupBox1, QStringLiteral("Button1"), QStringLiteral("存款(&S)"), Qt::ClickFocus);
    Button2 = NewButton(GroupBox1, QStringLiteral("Button2"), QStringLiteral("关闭(&C)"), Qt::ClickFocus);
    grid->addLayout(NewButtonRow({Button1, Button2}), 6, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    setTabOrder(DBNumberEditEh2, DBEditEh5);
}

void Tfrm_BalanceDeposit::FormCreate() {
    const LoginContext login = LoginContext::Read();
    m_site = login.site;
    m_employeeName = login.employeeName;
    m_employeeCode = login.employeeCode;
    m_computerId = login.computerId;
    DBEditEh1->setText(m_site);
    DBEditEh2->setText(m_employeeName);
    DBEditEh3->setText(m_employeeCode);
    DBEditEh4->setText(m_computerId);
    CentreOnDesktop();
    DBNumberEditEh2->setFocus();
}

void Tfrm_BalanceDeposit::Button2Click() {
    close();
}

QString Tfrm_BalanceDeposit::InsertStatement(const QString& remark, double amount, const QString& center,
                                             const QString& site, const QString& employeeName,
                                             const QString& employeeCode) {
    SqlText sql(u"insert into tab_balance_detail values(sys_guid(),sysdate,'存款',0,0,");
    sql.text(remark).add(u",'',").money(amount).add(u",").money(amount).add(u",sysdate,'用户',");
    sql.text(center).add(u",").text(site).add(u",0,0,0,0,'',").text(employeeName).add(u",").text(employeeCode);
    sql.add(u",").text(site).add(u",'','','',sysdate,0,0,'',null,'',null,null)");
    return sql;
}

void Tfrm_BalanceDeposit::Button1Click() {
    MessageService& box = MessageService::instance();
    const std::optional<double> typed = voucher::CommitAmount(DBNumberEditEh2);
    if (!typed || *typed == 0) {
        box.warning(QStringLiteral("详细：存款金额必须填写，并且必须大于零！"), windowTitle());
        return;
    }
    const double amount = std::fabs(*typed);
    const QString center = DBComboBoxEh1->text();
    const QString question =
        QStringLiteral("详细：") +
        QStringLiteral("您确定要往\"%1\"存入\"%2\"吗？").arg(center, voucher::MoneyToQuestion(amount));
    if (box.show(question, windowTitle(), MessageService::Icon::Question, MessageService::Buttons::OkCancel,
                 MessageService::Button::Cancel) != MessageService::Button::Ok)
        return;

    const bool saved = Guarded(this, [&] {
        platform::ClientDataSet* comm = dm_BasicData->comm;
        comm->close();
        comm->setCommandText(
            InsertStatement(DBEditEh5->text(), amount, center, m_site, m_employeeName, m_employeeCode));
        comm->execute();
    });
    if (!saved) return;
    DBNumberEditEh2->clearValue();
    DBEditEh5->setText(QString());
    box.information(QStringLiteral("详细：存款已成功！"), windowTitle());
}
