/*
 * Lets the user pick a paying site, shows its balance and warning amount, and writes one deposit
 * row for it. Two datasets feed the form: cdsAccount fills the site list from the server, while
 * cds holds the rows copied from the caller and is searched for the two amounts. Leaving the site
 * box and changing its text from outside both lead to RefreshBalance. Construction opens
 * cdsAccount, Prepare then loads cds, and Button1Click inserts the row and closes the dialog as
 * accepted.
 */
#include "ufrm_CenterDeposit.h"

#include "formscaffold.h"
#include "uformservices.h"
#include "ucommon.h"
#include "usqltext.h"
#include "udm_BasicData.h"
#include "uhostcontext.h"
#include "uvoucher.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/dbediteh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <cmath>
#include <exception>

using platform::MessageService;

QPointer<Tfrm_CenterDeposit> frm_CenterDeposit;

namespace {

// Builds the boxes for balance and warning amount. Click focus keeps them out of the Tab sequence
// while their text can still be selected with the mouse, and they start out empty until a site is
// known.
platform::DBNumberEditEh* shownAmount(QWidget* parent, const char* name) {
    auto* box = new platform::DBNumberEditEh(parent);
    box->setObjectName(QString::fromLatin1(name));
    // Shown only: no range, so a balance is never displayed clipped.
    box->setReadOnly(true);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setFocusPolicy(Qt::ClickFocus);
    box->clearValue();
    return box;
}

}  // namespace

Tfrm_CenterDeposit::Tfrm_CenterDeposit(QWidget* owner)
    : TVoucherDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frm_CenterDeposit"));
    setWindowTitle(FormCaption);
    setFixedSize(572, 242);
    cdsAccount = new platform::ClientDataSet(this);
    cdsAccount->setObjectName(QStringLiteral("cdsAccount"));
    cdsAccount->setReadOnly(true);
    cds = new platform::ClientDataSet(this);
    cds->setObjectName(QStringLiteral("cds"));
    buildLayout();
    frm_CenterDeposit = this;
    // Enter in the remark starts the deposit (no line break).
    SetRemarkEnter(DBEditEh2, [this] { Button1Click(); });
    // The box has resolved its text by then (the site look-ups do on exit).
    OnExit(DBLookupComboboxEh3, [this] { DBLookupComboboxEh3Exit(); });
    // Runs last because it hands the opened dataset to the site box made in buildLayout. If the
    // query throws, this class's destructor does not run, but the QPointer still becomes null when
    // the QObject base is destroyed.
    FormCreate();
}

Tfrm_CenterDeposit::~Tfrm_CenterDeposit() {
    // Leaves the pointer alone when a later dialog has already replaced this one in it.
    if (frm_CenterDeposit == this) frm_CenterDeposit = nullptr;
}

void Tfrm_CenterDeposit::buildLayout() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);

    DBLookupComboboxEh3 = NewSiteLookup(this, QStringLiteral("DBLookupComboboxEh3"), {QStringLiteral("站点编号"), 80},
                                        {QStringLiteral("站点名称"), 140}, {QStringLiteral("所属站点"), 140});
    DBLookupComboboxEh3->setIndexField(QStringLiteral("SITE_CODE"));

    DBEditEh1 = new platform::DBEditEh(this);
    DBEditEh1->setObjectName(QStringLiteral("DBEditEh1"));
    DBEditEh1->setReadOnly(true);
    DBEditEh1->setFocusPolicy(Qt::ClickFocus);
    DBEditEh1->setText(QStringLiteral("中心代存款"));

    DBNumberEditEh2 = new platform::DBNumberEditEh(this);
    DBNumberEditEh2->setObjectName(QStringLiteral("DBNumberEditEh2"));
    DBNumberEditEh2->setMaxValue(1000000.0);
    DBNumberEditEh2->clearValue();

    DBEditEh2 = new platform::DBMemoEh(this);
    DBEditEh2->setObjectName(QStringLiteral("DBEditEh2"));
    DBEditEh2->setTabChangesFocus(true);
    DBEditEh2->setFixedHeight(54);

    DBNumberEditEh1 = shownAmount(this, "DBNumberEditEh1");
    DBNumberEditEh3 = shownAmount(this, "DBNumberEditEh3");

    AddCaptioned(grid, 0, 0, QStringLiteral("付款站点"), DBLookupComboboxEh3);
    AddCaptioned(grid, 0, 2, QStringLiteral("存款类型"), DBEditEh1);
    AddCaptioned(grid, 1, 0, QStringLiteral("付款金额"), DBNumberEditEh2);
    AddCaptioned(grid, 1, 2, QStringLiteral("当前余额"), DBNumberEditEh1);
    AddCaptioned(grid, 2, 2, QStringLiteral("警戒金额"), DBNumberEditEh3);
    AddCaptioned(grid, 3, 0, QStringLiteral("备注"), DBEditEh2, 3, Qt::AlignTop);

    Button1 = NewButton(this, QStringLiteral("Button1"), QStringLiteral("存款(&D)"), Qt::ClickFocus);
    Button2 = NewButton(this, QStringLiteral("Button2"), QStringLiteral("关闭(&C)"), Qt::ClickFocus);
    grid->addLayout(NewButtonRow({Button1, Button2}), 4, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(DBLookupComboboxEh3, &QComboBox::currentTextChanged, this, [this] { DBLookupComboboxEh3Change(); });

    // With the buttons on click focus, Tab is meant to run from site to amount to remark; the
    // remark box passes Tab on instead of inserting it.
    setTabOrder(DBLookupComboboxEh3, DBNumberEditEh2);
    setTabOrder(DBNumberEditEh2, DBEditEh2);
}

// Uses exists rather than a join, so a site with several matching account rows is still listed
// once. The account must belong to the given center and have BL_OPEN=1.
QString Tfrm_CenterDeposit::AccountQuery(const QString& center) {
    return SqlText(
               u"select site_name,site_code,SUPERIOR_SITE from tab_site a where exists(select 1 from "
               u"tab_balance_account b where b.center_name=")
        .text(center)
        .add(u" and b.site_name=a.site_name and b.BL_OPEN=1)");
}

void Tfrm_CenterDeposit::FormCreate() {
    // The login is read once here; the insert later uses these stored values for the center and
    // the employee.
    const LoginContext login = LoginContext::Read();
    m_site = login.site;
    m_employeeName = login.employeeName;
    m_employeeCode = login.employeeCode;
    cdsAccount->setRemoteServer(dm_BasicData ? dm_BasicData->HostConnection : nullptr);
    cdsAccount->close();
    cdsAccount->setCommandText(AccountQuery(m_site));
    cdsAccount->open();
    DBLookupComboboxEh3->setListSource(cdsAccount);
    CentreOnDesktop();
}

void Tfrm_CenterDeposit::Prepare(const platform::ClientDataSet& accounts, const QString& siteName, double confirmMoney,
                                 double watchMoney) {
    cds->close();
    // Loaded before the site text is set, because that change can run RefreshBalance, which looks
    // the site up in cds and empties the box when it finds no row.
    cds->setData(accounts.data(false));
    DBLookupComboboxEh3->setText(siteName);
    // Set after the site text, so the caller's amounts replace whatever RefreshBalance took from
    // cds.
    DBNumberEditEh1->setValue(confirmMoney);
    DBNumberEditEh3->setValue(watchMoney);
}

int Tfrm_CenterDeposit::Execute(QWidget* owner, const platform::ClientDataSet& accounts, const QString& siteName,
                                double confirmMoney, double watchMoney) {
    // Lives on the stack for the length of exec, so frm_CenterDeposit refers to it only during the
    // call and the result code is all that remains.
    Tfrm_CenterDeposit dialog(owner);
    dialog.Prepare(accounts, siteName, confirmMoney, watchMoney);
    return dialog.exec();
}

// Brings both amounts in line with the site box. A site found in cds shows its CONFIRM_MONEY and
// WATCH_MONEY, an unknown one is wiped from the box, and an empty box clears both amounts so that
// no figures of an earlier site stay visible.
void Tfrm_CenterDeposit::RefreshBalance() {
    const QString site = DBLookupComboboxEh3->text();
    if (!site.isEmpty()) {
        // A successful locate also moves cds to the row found, which is the row the two asFloat
        // calls read.
        if (cds->active() && cds->locate(QStringLiteral("site_name"), site)) {
            DBNumberEditEh1->setValue(cds->asFloat(QStringLiteral("CONFIRM_MONEY")));
            DBNumberEditEh3->setValue(cds->asFloat(QStringLiteral("WATCH_MONEY")));
        } else {
            // Should this change call RefreshBalance again, the inner run sees an empty text and
            // only clears the amounts, so the recursion ends there.
            DBLookupComboboxEh3->setText(QString());
            DBLookupComboboxEh3->setFocus();
        }
    }
    // Reads the box again instead of using site, since the branch above may just have emptied it.
    if (DBLookupComboboxEh3->text().isEmpty()) {
        DBNumberEditEh1->clearValue();
        DBNumberEditEh3->clearValue();
    }
}

void Tfrm_CenterDeposit::DBLookupComboboxEh3Exit() {
    RefreshBalance();
}

void Tfrm_CenterDeposit::DBLookupComboboxEh3Change() {
    // Typing waits for the exit; only changes made from outside the box refresh at once.
    if (!DBLookupComboboxEh3->hasFocus()) RefreshBalance();
}

void Tfrm_CenterDeposit::Button2Click() {
    close();
}

// The insert names no columns, so its 25 values must match the table's columns in number and
// sequence; a change to the table's columns has to be followed here. The amount is written twice,
// into two neighbouring columns.
QString Tfrm_CenterDeposit::InsertStatement(const QString& remark, double amount, const QString& center,
                                            const QString& payingSite, const QString& employeeName,
                                            const QString& employeeCode, const QString& site) {
    SqlText sql(u"insert into tab_balance_detail values(sys_guid(),sysdate,'中心代存款',0,0,");
    sql.text(remark).add(u",'',").money(amount).add(u",").money(amount).add(u",sysdate,'用户',");
    sql.text(center).add(u",").text(payingSite).add(u",0,0,0,1,'',").text(employeeName).add(u",");
    sql.text(employeeCode).add(u",").text(site).add(u",'','','',null)");
    return sql;
}

void Tfrm_CenterDeposit::Button1Click() {
    MessageService& box = MessageService::instance();
    const QString payingSite = DBLookupComboboxEh3->text();
    if (payingSite.isEmpty()) {
        box.warning(QStringLiteral("详细：付款站点必须选择！"), windowTitle());
        return;
    }
    const std::optional<double> typed = voucher::CommitAmount(DBNumberEditEh2);
    if (!typed || !(std::fabs(*typed) > 0)) {
        box.warning(QStringLiteral("详细：付款金额必须填写，并且只能大于零！"), windowTitle());
        return;
    }
    const QString question =
        QStringLiteral("详细：") +
        QStringLiteral("您确定要往\"%1\"存入\"%2\"吗？").arg(payingSite, voucher::MoneyToQuestion(*typed));
    // An answer other than Ok returns with the form untouched, so the entry can still be
    // corrected.
    if (box.show(question, windowTitle(), MessageService::Icon::Question, MessageService::Buttons::OkCancel,
                 MessageService::Button::Ok) != MessageService::Button::Ok)
        return;

    platform::ClientDataSet* comm = dm_BasicData->comm;
    const bool saved = Guarded(
        this,
        [&] {
            comm->close();
            // m_site is passed twice: the user's own site is both the center holding the account
            // and the site of the employee who books the deposit.
            comm->setCommandText(InsertStatement(DBEditEh2->text(), std::fabs(*typed), m_site, payingSite,
                                                 m_employeeName, m_employeeCode, m_site));
            comm->execute();
        },
        QStringLiteral("存款失败！"));
    // comm belongs to dm_BasicData and is used by other forms too, so it is closed after a failure
    // as well as after a success.
    comm->close();
    // After a failed insert the dialog stays open with its input, ready for another try.
    if (!saved) return;
    DBLookupComboboxEh3->setText(QString());
    DBNumberEditEh2->clearValue();
    DBNumberEditEh1->clearValue();
    DBNumberEditEh3->clearValue();
    DBEditEh2->setText(QString());
    DBLookupComboboxEh3->setFocus();
    box.information(QStringLiteral("详细：存款已成功！"), windowTitle());
    // Ends exec with Accepted, which Execute returns to tell the caller that a deposit was made.
    accept();
}
