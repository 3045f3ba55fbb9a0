/*
 * Lists the balance accounts of the sites directly under the login site and moves money between
 * one of them and the login site. Cds_Show holds the login site's own account and cdsAccount the
 * listed ones; the centre read from Cds_Show narrows the query and is written into the postings,
 * so the login account has to be loaded first. Button1Click fills the grid, and the grid's current
 * row is the account that Button2Click adjusts. An adjustment is checked against the loaded row,
 * confirmed, checked again in the database and then posted as two detail rows in one transaction.
 */
#include "ufrm_SiteBalanceTran.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "ufrm_BalanceTransfer.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <stdexcept>

using platform::DBGridColumn;
using platform::DBGridFooter;
using platform::MessageService;

// Set by the constructor before FormCreate runs and cleared by the destructor.
QPointer<Tfrm_SiteBalanceTran> frm_SiteBalanceTran;

namespace {

// The title goes through fromUtf8 because it holds Chinese text, while field names are plain
// Latin. A cell counts as ticked for "1" and unticked for "0".
DBGridColumn flag(const char* field, const char* title, int width) {
    DBGridColumn c = DBGridColumn::checkColumn(QString::fromLatin1(field), QString::fromUtf8(title), width);
    c.checkedValue = QStringLiteral("1");
    c.uncheckedValue = QStringLiteral("0");
    return c;
}

// Two columns carry the title 余额: the visible one shows CONFIRM_MONEY, while CUR_MONEY is hidden.
// The limit check in Button2Click and the negative-balance filter in QueryText work on CUR_MONEY,
// so the figure on screen need not be the one that decides.
QList<DBGridColumn> gridColumns() {
    return {
        DBGridColumn(QStringLiteral("CENTER_NAME"), QStringLiteral("结算中心"), 110),
        DBGridColumn(QStringLiteral("SUPERIOR_SITE"), QStringLiteral("所属上级网点"), 100),
        flag("BL_OPEN", "启用", 40).hidden(),
        DBGridColumn(QStringLiteral("site_code"), QStringLiteral("网点编号"), 80),
        DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("开户网点"), 110),
        DBGridColumn(QStringLiteral("START_DATE"), QStringLiteral("开户日期"), 130),
        DBGridColumn(QStringLiteral("CUR_MONEY"), QStringLiteral("余额"), 90)
            .format(QStringLiteral("#,##0.00"))
            .hidden(),
        DBGridColumn(QStringLiteral("CONFIRM_MONEY"), QStringLiteral("余额"), 90)
            .format(QStringLiteral("#,##0.00"))
            .withFooters({DBGridFooter::staticText(QStringLiteral("总金额")), DBGridFooter::sum()}),
        DBGridColumn(QStringLiteral("WATCH_MONEY"), QStringLiteral("警戒金额"), 90)
            .format(QStringLiteral("#,##0.00"))
            .withFooters({DBGridFooter::staticText(QStringLiteral("平均金额")), DBGridFooter::average()}),
        DBGridColumn(QStringLiteral("CLOSE_MONEY"), QStringLiteral("关闭金额"), 90).format(QStringLiteral("#,##0.00")),
        flag("BL_JUDGE_WATCH", "开户网点转账|判断警戒金额", 90),
        DBGridColumn(QStringLiteral("TYPE_KIND"), QStringLiteral("网点属性"), 80),
        flag("bl_open", "网点开户状态", 80),
        flag("BL_NOT_INPUT", "禁用", 40),
        DBGridColumn(QStringLiteral("PRINCIPAL"), QStringLiteral("负责人姓名"), 80),
        DBGridColumn(QStringLiteral("MANAGER_PHONE"), QStringLiteral("负责人电话"), 100),
    };
}

// ClickFocus keeps the box out of the Tab order but still lets the user click into it to select
// and copy the figure.
QLineEdit* readOnlyLine(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    return edit;
}

}  // namespace

// The order matters: buildLayout hands cdsAccount to the grid, so the data sets must exist by
// then, and FormCreate fills controls that buildLayout makes.
Tfrm_SiteBalanceTran::Tfrm_SiteBalanceTran(QWidget* owner) : Tfrm_BasicBoot(owner) {
    setObjectName(QStringLiteral("frm_SiteBalanceTran"));
    SetCaption(FormCaption);
    cdsAccount = NewDataSet(this, QStringLiteral("cdsAccount"), true);
    Cds_Show = NewDataSet(this, QStringLiteral("Cds_Show"), true);
    buildLayout();
    InitializeForm();
    frm_SiteBalanceTran = this;
    FormCreate();
}

// The handlers are unhooked while this object is still whole, before the base destructors run. The
// global pointer is cleared only if it still points here, since a later instance may have taken it
// over.
Tfrm_SiteBalanceTran::~Tfrm_SiteBalanceTran() {
    UnhookHandlers(cdsAccount, DataView1);
    if (frm_SiteBalanceTran == this) frm_SiteBalanceTran = nullptr;
}

void Tfrm_SiteBalanceTran::buildLayout() {
    QVBoxLayout* layout = NewFormLayout(this);
    auto* row = new QHBoxLayout;
    std::tie(TopPanel, WorkPanel1) = NewTopPanel(layout, QStringLiteral("TopPanel"), TopPanelStyle::Strip, row);

    Label3 = new QLabel(
        QStringLiteral(
            "注意：调整金额为\"正数\"表示\n给上级网点增加金额，\n为\"负数\"表示给当前调整上级\n网点减少金额。"),
        TopPanel);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setStyleSheet(QStringLiteral("color: red;"));
    row->addWidget(Label3);

    GroupBox1 = new QGroupBox(QStringLiteral("查询条件"), TopPanel);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* query = new QGridLayout(GroupBox1);
    DBLookupComboboxEh10 =
        NewSiteLookup(GroupBox1, QStringLiteral("DBLookupComboboxEh10"), {QStringLiteral("网点编号"), 70},
                      {QStringLiteral("网点名称"), 120}, {QStringLiteral("所属网点"), 100});
    DBLookupComboboxEh10->setIndexField(QStringLiteral("SITE_CODE"));
    dbc1 = NewChoices<platform::DBComboBoxEh>(
        GroupBox1, QStringLiteral("dbc1"),
        {QStringLiteral("全部"), QStringLiteral("已启用"), QStringLiteral("未启用")});
    // The text can be typed as well as chosen, so QueryText may receive something outside the
    // three choices.
    dbc1->setEditable(true);
    CheckBox2 = new QCheckBox(QStringLiteral("只查余额为负"), GroupBox1);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    AddCaptioned(query, 0, 0, QStringLiteral("二级网点"), DBLookupComboboxEh10);
    AddCaptioned(query, 1, 0, QStringLiteral("启用状态"), dbc1);
    query->addWidget(CheckBox2, 2, 1);
    row->addWidget(GroupBox1);

    Button1 = NewButton(TopPanel, QStringLiteral("Button1"), QStringLiteral("查询"), Qt::StrongFocus,
                        [this] { Button1Click(); });
    row->addWidget(Button1);

    GroupBox2 = new QGroupBox(QStringLiteral("调整栏位"), TopPanel);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* adjust = new QGridLayout(GroupBox2);
    DBLookupComboboxEh1 =
        NewSiteLookup(GroupBox2, QStringLiteral("DBLookupComboboxEh1"), {QStringLiteral("网点编号"), 70},
                      {QStringLiteral("网点名称"), 120}, {QStringLiteral("所属网点"), 100});
    // Read-only because it follows the grid: further down it is bound to SITE_NAME of the current
    // row, and the user picks the site to adjust by moving in the grid.
    DBLookupComboboxEh1->setReadOnly(true);
    DBNumberEditEh2 = NewControl<platform::DBNumberEditEh>(GroupBox2, QStringLiteral("DBNumberEditEh2"));
    // Negative amounts are allowed, as the sign gives the direction: a positive amount leaves the
    // second-level site for the login site, a negative one goes the other way.
    DBNumberEditEh2->setMinValue(-100000.0);
    DBNumberEditEh2->setMaxValue(100000.0);
    // Starts out empty rather than at the minimum or at zero; Button2Click refuses an empty
    // amount.
    DBNumberEditEh2->clearValue();
    DBEditEh6 = NewControl<platform::DBEditEh>(GroupBox2, QStringLiteral("DBEditEh6"));
    DBEditEh5 = NewControl<platform::DBEditEh>(GroupBox2, QStringLiteral("DBEditEh5"));
    Button2 = NewButton(GroupBox2, QStringLiteral("Button2"), QStringLiteral("调整保存"), Qt::StrongFocus,
                        [this] { Button2Click(); });
    AddCaptioned(adjust, 0, 0, QStringLiteral("二级网点"), DBLookupComboboxEh1);
    AddCaptioned(adjust, 0, 2, QStringLiteral("调整金额"), DBNumberEditEh2);
    AddCaptioned(adjust, 1, 0, QStringLiteral("运单编号"), DBEditEh6);
    AddCaptioned(adjust, 1, 2, QStringLiteral("备注"), DBEditEh5);
    adjust->addWidget(Button2, 2, 3);
    row->addWidget(GroupBox2);

    Panel2 = new QFrame(TopPanel);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* account = new QGridLayout(Panel2);
    Edit1 = readOnlyLine(Panel2, "Edit1");
    Edit2 = readOnlyLine(Panel2, "Edit2");
    Edit3 = readOnlyLine(Panel2, "Edit3");
    AddCaptioned(account, 0, 0, QStringLiteral("登录网点结算中心"), Edit1);
    AddCaptioned(account, 1, 0, QStringLiteral("登录网点账户余额"), Edit2);
    account->addWidget(new QLabel(QStringLiteral("(元)"), Panel2), 1, 2);
    AddCaptioned(account, 2, 0, QStringLiteral("登录网点警戒金额"), Edit3);
    account->addWidget(new QLabel(QStringLiteral("(元)"), Panel2), 2, 2);
    row->addWidget(Panel2);
    row->addStretch(1);

    DataView1 = new TDataView(this, QStringLiteral("DataView1"));
    DataView1->DataViewGrid->setColumns(gridColumns());
    DataView1->SetDataSet(cdsAccount);
    layout->addWidget(DataView1, 1);
    // Needs DataView1, so this binding waits until the grid exists although the control itself was
    // made earlier.
    DBLookupComboboxEh1->setDataSource(DataView1->DS);
    DBLookupComboboxEh1->setDataField(QStringLiteral("SITE_NAME"));

    BindForm(this, DataView1, cdsAccount, Button1, nullptr);
}

// Asks for at most one open account of the site, through rownum=1. The refresh flag changes only
// the spacing of the text; both forms select the same row.
QString Tfrm_SiteBalanceTran::ShowText(const QString& site, bool refresh) {
    return SqlText(u" select x.* from tab_balance_account x where x.site_name=")
        .text(site)
        .add(refresh ? u" and x.bl_open=1 and  rownum=1" : u" and x.bl_open=1 and rownum=1");
}

// Loads the login site's account and shows centre, balance and warning amount, or three blank
// boxes when no open account is found. Cds_Show is left open on purpose: Button1Click and
// Button2Click take CENTER_NAME from it later. Amounts get two decimals, so 1234.5 is shown as
// 1234.50.
void Tfrm_SiteBalanceTran::showLoginAccount(bool refresh) {
    Cds_Show->close();
    Cds_Show->setCommandText(ShowText(m_site, refresh));
    Cds_Show->open();
    const bool any = !Cds_Show->isEmpty();
    Edit1->setText(any ? Cds_Show->asString(QStringLiteral("CENTER_NAME")) : QString());
    Edit2->setText(any ? QString::number(Cds_Show->asFloat(QStringLiteral("CUR_MONEY")), 'f', 2) : QString());
    Edit3->setText(any ? QString::number(Cds_Show->asFloat(QStringLiteral("WATCH_MONEY")), 'f', 2) : QString());
}

// Copies the login details into the form before the account is loaded, because showLoginAccount
// queries by m_site. Without dm_GlobalData or its source the two site lookups simply get no list.
void Tfrm_SiteBalanceTran::FormCreate() {
    const LoginContext login = LoginContext::Read();
    m_site = login.site;
    m_employeeName = login.employeeName;
    m_employeeCode = login.employeeCode;
    m_financeCenter = login.financeCenter;
    if (dm_GlobalData && dm_GlobalData->ds_loginSiteOwner) {
        DBLookupComboboxEh10->setListSource(dm_GlobalData->ds_loginSiteOwner);
        DBLookupComboboxEh1->setListSource(dm_GlobalData->ds_loginSiteOwner);
    }
    // A blank site means no filter on a single site in QueryText, so the first query covers every
    // site below the login site.
    DBLookupComboboxEh10->setText(QString());
    GuardedQuiet(this, [this] { showLoginAccount(false); });
}

// Builds the grid's query. The exists part keeps accounts whose site has the login site as its
// direct superior and whose centre is the given one; its bracket is closed before the optional
// filters, which therefore apply to the outer account row. The filters only append " and ..."
// pieces, so they can be combined freely but must stay after the where clause.
QString Tfrm_SiteBalanceTran::QueryText(const QString& site, const QString& center, const QString& secondLevel,
                                        const QString& state, bool onlyNegative) {
    SqlText sql(
        u" select a.*,b.SUPERIOR_SITE,b.TYPE_KIND,b.BL_NOT_INPUT,b.site_code,b.MANAGER_PHONE,b.PRINCIPAL  from "
        u"tab_balance_account a left join tab_site b on a.site_name=b.site_name where  exists(select 1 from "
        u"tab_site x where a.site_name=x.site_name and (x.SUPERIOR_SITE=");
    sql.text(site).add(u"  ) and a.CENTER_NAME=").text(center).add(u")");
    sql.when(!secondLevel.isEmpty(), [&](SqlText& s) { s.add(u" and a.site_name=").text(secondLevel); });
    // 已启用 keeps open accounts and 全部 adds no condition; any other text, 未启用 included, keeps those
    // with BL_OPEN=0.
    if (state == QStringLiteral("已启用"))
        sql.add(u" and a.BL_OPEN=1");
    else if (state != QStringLiteral("全部"))
        sql.add(u" and a.BL_OPEN=0");
    // A null balance counts as 0 through nvl and so is not listed as negative.
    sql.addIf(onlyNegative, u" and  nvl(a.CUR_MONEY,0) <0");
    return sql;
}

// The centre is taken from the login account as loaded before this query; only after the query
// succeeds is that account read again, so that the boxes on the right are as fresh as the grid.
void Tfrm_SiteBalanceTran::Button1Click() {
    const QString center =
        Cds_Show->active() && !Cds_Show->isEmpty() ? Cds_Show->asString(QStringLiteral("CENTER_NAME")) : QString();
    if (RunQuery(this, WorkPanel1, cdsAccount,
                 QueryText(m_site, center, DBLookupComboboxEh10->text(), dbc1->text(), CheckBox2->isChecked())))
        GuardedQuiet(this, [this] { showLoginAccount(true); });
}

// Returns the two inserts of one adjustment, first for the second-level site and then for the
// login site. It only builds text and runs nothing, so the caller must execute both in the same
// transaction.
QStringList Tfrm_SiteBalanceTran::AdjustStatements(double amount, const QString& remark, const QString& waybill,
                                                   const QString& center, const QString& secondLevel,
                                                   const QString& site, const QString& employeeName,
                                                   const QString& employeeCode) {
    // The insert names no columns, so the values must follow the column order of
    // tab_balance_detail exactly; a column added to or moved in that table means changing this
    // text. Money and account are each written twice. Centre, remark, waybill, site and employee
    // are the same in both rows, and the id and times come from the database server.
    auto row = [&](const char16_t* type, double money, const QString& account) {
        SqlText sql(u"insert into tab_balance_detail values(sys_guid(),sysdate,");
        sql.text(QString::fromUtf16(type)).add(u",0,0,").text(remark).add(u",").text(waybill).add(u",");
        sql.money(money).add(u",").money(money).add(u",sysdate,'用户',").text(center).add(u",").text(account);
        sql.add(u",0,0,0,'1',").text(account).add(u",").text(employeeName).add(u",").text(employeeCode).add(u",");
        return QString(sql.text(site).add(u",'','','',sysdate,0,0,'',null,'',null,null)"));
    };
    // The two amounts cancel out. For 200 the second-level site gets a 转出 row of -200 and the
    // login site a 转入 row of 200; for -50 the rows keep their types but carry 50 and -50.
    return {row(u"转出", -amount, secondLevel), row(u"转入", amount, site)};
}

// Posts the typed amount against the grid's current row. Each check shows its own message and
// leaves before anything is written; the database is touched only after the user has confirmed.
void Tfrm_SiteBalanceTran::Button2Click() {
    MessageService& box = MessageService::instance();
    const QString caption = windowTitle();
    SaveChanges::CommitFocusedControl(this);
    // An open data set is required before its rows are tested, and a row before its fields are
    // read, so these three checks keep their order.
    if (!cdsAccount->active()) {
        box.information(QStringLiteral("详细：请先查询出要调整金额的网点,谢谢！"), caption);
        return;
    }
    if (cdsAccount->isEmpty()) {
        box.information(QStringLiteral("详细：没有数据可调整,请先查询出要调整金额的网点,谢谢！"), caption);
        return;
    }
    if (cdsAccount->asInteger(QStringLiteral("bl_open")) == 0) {
        box.information(QStringLiteral("详细：您选择的网点账户已经停用，不能调整，谢谢！"), caption);
        return;
    }
    DBNumberEditEh2->setText(DBNumberEditEh2->text());
    const std::optional<double> typed = DBNumberEditEh2->optionalValue();
    // The optional tells an empty box from a typed 0, but both are refused, since a zero
    // adjustment would post two rows that move nothing.
    if (!typed || *typed == 0) {
        box.information(QStringLiteral("详细：转帐金额不可为空或零！"), caption);
        DBNumberEditEh2->clearValue();
        return;
    }
    const double amount = *typed;
    if (Tfrm_BalanceTransfer::RemarkBytes(DBEditEh5->text()) > 350) {
        box.warning(QStringLiteral("详细：\"备注\"最多只能是400个字符，或200个汉字！"), caption);
        return;
    }
    const QString refused = QStringLiteral("详细：调整金额过多,调整之后的金额不能小于警戒金额,请重新输入,谢谢！");
    // The second-level site's balance after the adjustment: a positive amount leaves its account.
    auto tooMuch = [amount](double curMoney, double closeMoney) {
        // Both sides are rounded to whole ten-thousandths so that binary fractions cannot tip the
        // comparison. With a balance of 1000 and a closing amount of 500, taking 500 leaves
        // exactly 500 and passes; 500.01 gives 4999900 against 5000000 and is refused. A negative
        // amount raises the balance, yet is refused too if the result stays below the closing
        // amount.
        return std::llround((curMoney - amount) * 10000.0) < std::llround(closeMoney * 10000.0);
    };
    // This first check uses the figures from the last query and spares the user a confirmation
    // that must fail; the one inside the transaction is what decides.
    if (tooMuch(cdsAccount->asFloat(QStringLiteral("CUR_MONEY")), cdsAccount->asFloat(QStringLiteral("CLOSE_MONEY")))) {
        box.warning(refused, caption);
        DBNumberEditEh2->setFocus();
        return;
    }
    // No is the default button, and anything but Yes leaves with the typed values kept.
    if (box.show(QStringLiteral("确定要调整此网点预付款金额吗?"), QStringLiteral("提示"),
                 MessageService::Icon::Question, MessageService::Buttons::YesNo,
                 MessageService::Button::No) != MessageService::Button::Yes)
        return;

    // All values are read and both statements built before the transaction opens, so only database
    // work happens inside it and both rows describe the same grid row.
    const QString center = Cds_Show->asString(QStringLiteral("CENTER_NAME"));
    const QString secondLevel = cdsAccount->asString(QStringLiteral("SITE_NAME"));
    const QStringList statements = AdjustStatements(amount, DBEditEh5->text(), DBEditEh6->text().trimmed(), center,
                                                    secondLevel, m_site, m_employeeName, m_employeeCode);
    platform::ClientDataSet& comm = *dm_BasicData->comm;
    // Lives outside the lambda because a return in there leaves only the lambda. A failure with an
    // exception and a refusal by the second check thus stay apart: saved tells of the first, stale
    // of the second.
    bool stale = false;
    const bool saved = Guarded(this, [&] {
        // The failure's words go before the server's text.
        try {
            // Declared inside the try block, so the transaction object is already destroyed when
            // the catch block closes comm.
            ScopedTransaction tx(comm);
            // The account read again under the write lock: what another adjustment did meanwhile counts.
            comm.close();
            comm.setCommandText(SqlText(u"select t.bl_open,t.cur_money,t.close_money from tab_balance_account t "
                                        u"where t.center_name=")
                                    .text(center)
                                    .add(u" and t.site_name=")
                                    .text(secondLevel));
            comm.open();
            // The empty test comes first, as there are no fields to read if the account is gone. A
            // closed account or a balance now too low also counts as stale.
            stale = comm.isEmpty() || comm.asInteger(QStringLiteral("bl_open")) == 0 ||
                    tooMuch(comm.asFloat(QStringLiteral("cur_money")), comm.asFloat(QStringLiteral("close_money")));
            // Closed on both paths: comm is shared through dm_BasicData, and the inserts below
            // reuse it with new text.
            comm.close();
            if (stale) return;
            for (const QString& statement : statements) {
                comm.setCommandText(statement);
                comm.execute();
            }
            // Reached only after both inserts have run, so one side is never committed without the
            // other.
            tx.commit();
        } catch (const std::exception& e) {
            comm.close();
            // Thrown on rather than swallowed, so that the failure reaches Guarded and the success
            // message below is not shown.
            throw std::runtime_error("(调整失败)" + std::string(e.what()));
        }
    });
    if (!saved) return;
    if (stale) {
        box.warning(refused, caption);
        return;
    }
    box.information(QStringLiteral("详细：金额调整成功！"), caption);
    // The amount goes back to 0, which the check above refuses, so pressing the button again posts
    // nothing until a new amount is typed. The grid keeps the figures of the last query until
    // Button1Click runs.
    DBNumberEditEh2->setValue(0);
    DBEditEh6->setText(QString());
    DBEditEh5->setText(QString());
}
