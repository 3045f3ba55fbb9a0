/*
 * Keeps the list of accounts opened at the login center, with a second page for the accounts of a
 * chosen site. FormCreate reads the login, decides whether cds may be written, and opens it with
 * ListQuery; the query button narrows that same text by area and superior site. The top boxes and
 * the first grid edit the same current row of cds, and its state changes lock or unlock the boxes.
 * Posting passes through cdsBeforePost, then Compare is refreshed, the copy in which a new holder
 * is checked for duplicates. A double-click on an account fills the second page.
 */
#include "ufrm_OpenAccount.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_GlobalData.h"
#include "ufrm_SiteSelect.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/datasource.h>
#include <platform/dbcheckboxeh.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QDateTime>
#include <QGridLayout>
#include <QPushButton>
#include <QTabWidget>

using platform::ClientDataSet;
using platform::DataSetState;
using platform::DBGridCellParams;
using platform::DBGridColumn;
using platform::DBGridFooter;
using platform::MessageService;
using namespace Qt::StringLiterals;

namespace {

const QString MoneyFormat = QStringLiteral("#,##0.00");
// In this notation mm is the month and nn the minutes.
const QString DateFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");
const QColor DisabledRow(255, 0, 0);  // the design's colour value 255

// Fills a cell from the shared site list by the row's site name. An unknown site gives an empty
// cell; with the list closed or absent the cell's text is left as it was.
void siteCell(DBGridCellParams& params, const char* siteField) {
    ClientDataSet* allSite = dm_GlobalData ? dm_GlobalData->AllSite : nullptr;
    if (!allSite || !allSite->active()) return;
    // A lookup, not a locate: painting must not move a list other forms share.
    const QVariant v = allSite->lookup(QStringLiteral("Site_name"), {params.value(QStringLiteral("site_name"))},
                                       QLatin1String(siteField));
    params.text = v.isNull() ? QString() : v.toString();
}

// The account list as both pages show it; the second page reads type and full name from its
// own query instead of the shared site list.
QList<DBGridColumn> accountColumns(bool subAccounts) {
    const QList<DBGridFooter> total = {DBGridFooter::staticText(QStringLiteral("总金额")),
                                       DBGridFooter::sum(MoneyFormat)};
    const QList<DBGridFooter> average = {DBGridFooter::staticText(QStringLiteral("平均金额")),
                                         DBGridFooter::average(MoneyFormat)};
    QList<DBGridColumn> c;
    c << DBGridColumn::checkColumn(QStringLiteral("BL_OPEN"), QStringLiteral("启用"), 40)
      << DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("开户网点"), 100).readOnlyColumn()
      << DBGridColumn(QStringLiteral("START_DATE"), QStringLiteral("开户日期"), 140).format(DateFormat).readOnlyColumn()
      << DBGridColumn(QStringLiteral("CUR_MONEY"), QString(), 80).hidden()
      << DBGridColumn(QStringLiteral("CONFIRM_MONEY"), QStringLiteral("余额"), 100)
             .format(MoneyFormat)
             .readOnlyColumn()
             .withFooters(total)
      << DBGridColumn(QStringLiteral("WATCH_MONEY"), QStringLiteral("警戒金额"), 90)
             .format(MoneyFormat)
             .withFooters(average)
      << DBGridColumn(QStringLiteral("CLOSE_MONEY"), QStringLiteral("关闭金额"), 90).format(MoneyFormat)
      << DBGridColumn::checkColumn(QStringLiteral("BL_JUDGE_WATCH"), QStringLiteral("开户网点转账|判断警戒金额"), 90)
      << DBGridColumn::checkColumn(QStringLiteral("BL_NOT_NOTICE"), QStringLiteral("不通知"), 50)
      << DBGridColumn(QStringLiteral("ABATE_TIME"), QStringLiteral("失效时间"), 140).format(DateFormat)
      << DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 160)
      << DBGridColumn(QStringLiteral("CENTER_NAME"), QString(), 80).hidden()
      << DBGridColumn(subAccounts ? QStringLiteral("Site_type") : QString(), QStringLiteral("网点类型"), 80)
      << DBGridColumn(subAccounts ? QStringLiteral("site_name2") : QString(), QStringLiteral("网点全称"), 160);
    // The first page's query selects only a.*, so its last two columns have no field of their own
    // and are filled while painting.
    if (!subAccounts) {
        // 12 and 13 are positions counted from 0 over the whole list, hidden columns included. A
        // column added or removed ahead of them means changing these numbers.
        c[12].onGetCellParams = [](DBGridCellParams& p) { siteCell(p, "type"); };
        c[13].onGetCellParams = [](DBGridCellParams& p) { siteCell(p, "site_name2"); };
    }
    return c;
}

}  // namespace

Tfrm_OpenAccount::Tfrm_OpenAccount(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(QStringLiteral("frm_OpenAccount"));
    SetCaption(FormCaption);

    cds = NewDataSet(this, QStringLiteral("cds"));
    // Accounts can be changed and added here, but not deleted.
    cds->setAllowedOperations(platform::Operation::Modify | platform::Operation::Insert);
    Compare = NewDataSet(this, QStringLiteral("Compare"));
    cdsAccount = NewDataSet(this, QStringLiteral("cdsAccount"), true);
    loginSiteOwner = NewDataSet(this, QStringLiteral("loginSiteOwner"));
    // Created before buildLayout, which binds the boxes of the top panel to it.
    DataSource1 = new platform::DataSource(cds, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    buildLayout();

    // Set before FormCreate opens cds, so that the very first open already fills Compare through
    // cdsAfterOpen.
    cds->afterOpen = [this](ClientDataSet&) { cdsAfterOpen(); };
    cds->afterInsert = [this](ClientDataSet&) { cdsAfterInsert(); };
    cds->beforeEdit = [this](ClientDataSet&) { return cdsBeforeEdit(); };
    cds->beforePost = [this](ClientDataSet&) { return cdsBeforePost(); };
    cds->afterPost = [this](ClientDataSet&) { cdsAfterPost(); };
    cds->afterScroll = [this](ClientDataSet&) { cdsAfterScroll(); };

    // The base creation steps (data sets onto the host connection, the layout storage) come
    // before the form's own.
    InitializeForm();
    FormCreate();
}

Tfrm_OpenAccount::~Tfrm_OpenAccount() {
    // The lambdas capture this, while cds as a child object is deleted after this body, so they
    // must be detached first.
    UnhookHandlers(cds, DataView1);
}

void Tfrm_OpenAccount::buildLayout() {
    QVBoxLayout* layout = NewFormLayout(this);
    auto* top = new QGridLayout;
    std::tie(Panel2, WorkPanel1) = NewTopPanel(layout, QStringLiteral("Panel2"), TopPanelStyle::Corner, top);

    DBLookupComboboxEh3 = NewSiteLookup(Panel2, QStringLiteral("DBLookupComboboxEh3"), {QStringLiteral("网点编号"), 70},
                                        {QStringLiteral("网点名称"), 100}, {QStringLiteral("所属网点"), 100});
    // This box edits SITE_NAME of the current row. DBLookupComboboxEh8 further down has no data
    // source, because it only supplies a filter value to Button4Click.
    DBLookupComboboxEh3->setDataSource(DataSource1);
    DBLookupComboboxEh3->setDataField(QStringLiteral("SITE_NAME"));
    DBCheckBoxEh1 =
        NewControl<platform::DBCheckBoxEh>(Panel2, QStringLiteral("DBCheckBoxEh1"), DataSource1, u"BL_OPEN"_s);
    DBCheckBoxEh1->setText(QStringLiteral("启用此开户站点"));
    DBNumberEditEh2 =
        NewControl<platform::DBNumberEditEh>(Panel2, u"DBNumberEditEh2"_s, DataSource1, u"WATCH_MONEY"_s, MoneyFormat);
    DBNumberEditEh1 =
        NewControl<platform::DBNumberEditEh>(Panel2, u"DBNumberEditEh1"_s, DataSource1, u"CLOSE_MONEY"_s, MoneyFormat);
    Button2 = NewButton(Panel2, u"Button2"_s, u"批量开户"_s, Qt::NoFocus, [this] { Button2Click(); });
    Button3 = NewButton(Panel2, u"Button3"_s, u"批量启用"_s, Qt::NoFocus, [this] { Button3Click(); });
    DBComboBoxEh2 = NewControl<platform::DBComboBoxEh>(Panel2, QStringLiteral("DBComboBoxEh2"));
    DBLookupComboboxEh8 = NewSiteLookup(Panel2, QStringLiteral("DBLookupComboboxEh8"), {QStringLiteral("站点编号"), 70},
                                        {QStringLiteral("站点名称"), 100}, {QStringLiteral("所属站点"), 100});
    for (QWidget* w : std::initializer_list<QWidget*>{DBLookupComboboxEh3, DBLookupComboboxEh8})
        w->setMinimumWidth(140);
    for (QWidget* w : std::initializer_list<QWidget*>{DBNumberEditEh1, DBNumberEditEh2, DBComboBoxEh2})
        w->setMinimumWidth(110);
    Button1 = NewButton(
        Panel2, u"Button1"_s, u"保存"_s, Qt::NoFocus, [this] { Button1Click(); }, true);
    Button4 = NewButton(
        Panel2, u"Button4"_s, u"查询"_s, Qt::NoFocus, [this] { Button4Click(); }, true);

    AddCaptioned(top, 0, 0, QStringLiteral("开户网点"), DBLookupComboboxEh3);
    top->addWidget(DBCheckBoxEh1, 0, 2);
    AddCaptioned(top, 0, 3, QStringLiteral("警戒金额"), DBNumberEditEh2);
    AddCaptioned(top, 0, 5, QStringLiteral("关闭金额"), DBNumberEditEh1);
    top->addWidget(Button2, 0, 7);
    top->addWidget(Button3, 0, 8);
    AddCaptioned(top, 1, 0, QStringLiteral("选择片区"), DBComboBoxEh2);
    AddCaptioned(top, 1, 3, QStringLiteral("所属中心"), DBLookupComboboxEh8, 2);
    top->setColumnStretch(9, 1);

    PageControl1 = NewPageControl(this, QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);
    std::tie(TabSheet1, DataView1) = NewDataViewPage(PageControl1, u"TabSheet1"_s, u"帐户信息"_s, u"DataView1"_s, cds);
    std::tie(TabSheet2, DataView2) =
        NewDataViewPage(PageControl1, u"TabSheet2"_s, u"下级开户帐户"_s, u"DataView2"_s, cdsAccount);
    DataView1->DataViewGrid->setColumns(accountColumns(false));
    DataView1->DataViewGrid->setEditable(true);
    DataView1->DS->onStateChange = [this](platform::DataSource&) { DataView1DSStateChange(); };
    DataView1->DataViewGrid->onGetCellParams = [this](DBGridCellParams& p) { DataView1DataViewGridGetCellParams(p); };
    DataView1->DataViewGrid->onKeyDown = [this](QKeyEvent* e) { return DataView1DataViewGridKeyDown(e); };
    connect(DataView1->DataViewGrid, &platform::DBGridEh::gridDblClick, this,
            [this] { DataView1DataViewGridDblClick(); });

    DataView2->DataViewGrid->setColumns(accountColumns(true));
    // Both grids can share this painter because it reads the row from its parameters and not from
    // cds.
    DataView2->DataViewGrid->onGetCellParams = [this](DBGridCellParams& p) { DataView1DataViewGridGetCellParams(p); };

    BindPage(this, PageControl1, TabSheet1, DataView1, cds, Button4, Button1);
    // The second page has no query or save button of its own; its rows come from the double-click
    // on the first page.
    BindPage(this, PageControl1, TabSheet2, DataView2, cdsAccount, nullptr, nullptr);

    // Both site boxes resolve their text on exit; the holder's box then checks for a duplicate.
    OnExit(DBLookupComboboxEh3, [this] { DBLookupComboboxEh3Exit(); });
    // Everything starts locked, and DataView1DSStateChange opens the boxes once an edit or insert
    // begins.
    setBoxesReadOnly(true, true);
}

// The holder's box has its own switch, because it may be changed on a new row but not on an
// existing one, where the other three boxes are open.
void Tfrm_OpenAccount::setBoxesReadOnly(bool siteBox, bool others) {
    DBLookupComboboxEh3->setReadOnly(siteBox);
    DBCheckBoxEh1->setReadOnly(others);
    DBNumberEditEh2->setReadOnly(others);
    DBNumberEditEh1->setReadOnly(others);
}

void Tfrm_OpenAccount::FormCreate() {
    // Read first, since the rights below, ListQuery and the checks before posting all depend on
    // it.
    Login = LoginContext::Read();
    const QString& siteType = Login.siteType;
    // Only centers and first-level sites open accounts; everyone else may only look.
    if (!siteType.contains(QStringLiteral("中心")) && !siteType.contains(QStringLiteral("一级")))
        cds->setReadOnly(true);

    // The filter set below goes on this form's own data set, so the global site list is not
    // narrowed for others.
    loginSiteOwner->setData(GetGlobalDataSet(QStringLiteral("loginSiteOwner"))->data(false));
    QString ownerFilter;
    // The first match wins, and the types are compared whole. A 财务中心 site sees the sites whose
    // finance center it is plus all of type 二级财务中心; a 二级财务中心 site sees just those under itself.
    if (Login.site == QLatin1String("revu"))
        ownerFilter = QStringLiteral("type='财务中心' ");
    else if (siteType == QLatin1String("财务中心"))
        ownerFilter = SqlText(u"SUPERIOR_FINANCE_CENTER=").text(Login.site).add(u" OR type='二级财务中心' ");
    else if (siteType == QLatin1String("二级财务中心"))
        ownerFilter = SqlText(u"SUPERIOR_FINANCE_CENTER=").text(Login.site).add(u" ");
    loginSiteOwner->setFilter(ownerFilter);
    // For any other type the text stays empty and filtering is off, so the whole list is offered.
    loginSiteOwner->setFiltered(!ownerFilter.isEmpty());
    DBLookupComboboxEh3->setListSource(loginSiteOwner);

    const QStringList areas = DistinctValues(*GetGlobalDataSet(u"Area"_s), u"AREA_NAME"_s, AllAreas);
    // Items and keys are the same list, so the area name shown is also the value Button4Click puts
    // into its query.
    DBComboBoxEh2->setItems(areas);
    DBComboBoxEh2->setKeyItems(areas);
    DBComboBoxEh2->setItemIndex(0);
    DBLookupComboboxEh8->setListSource(dm_GlobalData->AllSite);
    // The read-only decision above has been made by the time the rows arrive.
    cds->setCommandText(ListQuery());
    cds->open();
    PageControl1->setCurrentIndex(0);
}

QString Tfrm_OpenAccount::ListQuery() const {
    // The text must end inside the where clause and keep the alias a, because Button4Click appends
    // conditions starting with "and" that refer to a.site_name.
    return SqlText(u"select a.* from tab_balance_account a where CENTER_NAME=").text(Login.site);
}

// Lists the enabled accounts for which the given site is the center. The left join keeps an
// account whose site is not in tab_site, with type and full name null. The aliases Site_type and
// site_name2 are the field names accountColumns(true) expects.
QString Tfrm_OpenAccount::SubAccountQuery(const QString& site) {
    return SqlText(
               u"select a.*,b.type as Site_type,b.site_name2 as site_name2 from tab_balance_account a left "
               u"join tab_site b on a.site_name=b.site_name where (a.CENTER_NAME=")
        .text(site)
        .add(u") and a.BL_OPEN=1");
}

void Tfrm_OpenAccount::cdsAfterOpen() {
    // A separate copy is needed for the duplicate check: searching cds itself would leave the row
    // being inserted.
    Compare->setData(cds->data(false));
}

// Refreshes the copy after each post, so an account just added counts as a duplicate for the next
// one.
void Tfrm_OpenAccount::cdsAfterPost() {
    Compare->setData(cds->data());
    // Folds the copied changes into plain rows; Compare is only searched and has no use for a
    // change log.
    Compare->mergeChangeLog();
}

void Tfrm_OpenAccount::cdsAfterInsert() {
    if (DBLookupComboboxEh3->isVisible()) DBLookupComboboxEh3->setFocus(Qt::OtherFocusReason);
    // Balances begin at zero and the opening time comes from the server, not the workstation.
    // SITE_NAME is left for the operator or for Button2Click to fill, and a post without it is
    // refused.
    SetFields(cds, {{"CENTER_NAME", Login.site},
                    {"BL_OPEN", 1},
                    {"BL_JUDGE_WATCH", 1},
                    {"WATCH_MONEY", 0},
                    {"CUR_MONEY", 0},
                    {"CONFIRM_MONEY", 0},
                    {"CLOSE_MONEY", 0},
                    {"START_DATE", GetServerDateTime()}});
}

bool Tfrm_OpenAccount::cdsBeforeEdit() {
    // Keeps the flag as it was before the edit, so that cdsBeforePost can tell a new tick from an
    // old one.
    WasNotNotice = cds->asInteger(QStringLiteral("BL_NOT_NOTICE")) == 1;
    return true;
}

// Returning false refuses the post. The checks apply alike to rows typed by hand, edited rows and
// rows added by Button2Click, where a refusal ends the batch.
bool Tfrm_OpenAccount::cdsBeforePost() {
    const QString site = cds->asString(QStringLiteral("SITE_NAME"));
    if (site.isEmpty()) {
        MessageService::instance().warning(NoSiteGiven, Caption());
        return false;
    }
    // The superior site is compared only if the login has one.
    if (site == Login.site || (!Login.superiorSite.isEmpty() && site == Login.superiorSite)) {
        MessageService::instance().warning(OwnSiteRefused, Caption());
        return false;
    }
    // The modifier fields belong to changes of an existing account; a new row skips them. With the
    // flag going from 0 to 1 at 10:00, ABATE_TIME becomes 11:00, while a flag that was already 1
    // keeps its time.
    if (cds->state() == DataSetState::Edit) {
        SetFields(
            cds,
            {{"MODIFIER", Login.employeeName}, {"MODIFIER_CODE", Login.employeeCode}, {"MODIFY_SITE", Login.site}});
        // Newly ticked "no notice" lapses after an hour of the workstation's clock.
        if (cds->asInteger(QStringLiteral("BL_NOT_NOTICE")) == 1 && !WasNotNotice)
            cds->setValue(QStringLiteral("ABATE_TIME"), QDateTime::currentDateTime().addSecs(3600));
    }
    return true;
}

void Tfrm_OpenAccount::cdsAfterScroll() {
    DataView1->DataViewGrid->viewport()->update();
}

// DBNumberEditEh2 stands for the whole group, as setBoxesReadOnly switches the boxes together.
// Entering Edit while it is locked gives true == true, so the boxes open; returning to Browse
// while it is open gives false == false, so they lock. If the boxes already fit the state, nothing
// is switched.
void Tfrm_OpenAccount::DataView1DSStateChange() {
    const DataSetState state = cds->state();
    const bool editing = state == DataSetState::Edit || state == DataSetState::Insert;
    // Set on each change, apart from the group below, since going from Edit to Insert would not
    // trigger that switch.
    DBLookupComboboxEh3->setReadOnly(state != DataSetState::Insert);
    // The boxes open for an edit and close again when browsing.
    if (editing == DBNumberEditEh2->isReadOnly() && (editing || state == DataSetState::Browse))
        setBoxesReadOnly(state != DataSetState::Insert, !editing);
}

void Tfrm_OpenAccount::DBLookupComboboxEh3Exit() {
    // The holder can only be new on an inserted row, so leaving the box at other times needs no
    // check.
    if (cds->state() != DataSetState::Insert) return;
    const QString text = DBLookupComboboxEh3->text();
    if (text.isEmpty()) return;
    if (Compare->active() && Compare->locate(QStringLiteral("SITE_NAME"), text)) {
        // The refused name is cleared and the focus returned before the message appears, so the
        // operator can pick another site right after closing it.
        DBLookupComboboxEh3->setText(QString());
        DBLookupComboboxEh3->setFocus(Qt::OtherFocusReason);
        MessageService::instance().warning(DuplicateSite, Caption());
    }
}

void Tfrm_OpenAccount::DataView1DataViewGridGetCellParams(DBGridCellParams& params) {
    // A null or absent BL_OPEN converts to 0 as well, so such a row is also shown as disabled.
    if (params.value(QStringLiteral("BL_OPEN")).toInt() == 0) params.background = DisabledRow;
}

bool Tfrm_OpenAccount::DataView1DataViewGridKeyDown(QKeyEvent* event) {
    // REMARK is the last visible column stored in the account itself; the two after it are looked
    // up.
    return EnterOnLastColumn(this, DataView1->DataViewGrid, event, u"REMARK"_s, u"WATCH_MONEY"_s);
}

void Tfrm_OpenAccount::DataView1DataViewGridDblClick() {
    if (cds->active() && !cds->isEmpty()) {
        // The holder of the current account becomes the center of the second query: for an account
        // held by site B, the accounts opened at B are listed.
        const QString site = cds->asString(QStringLiteral("site_name"));
        RunQuery(this, nullptr, cdsAccount, SubAccountQuery(site));
    }
    // The page changes even when the first list is empty; the second grid then keeps what it held.
    PageControl1->setCurrentIndex(1);
}

bool Tfrm_OpenAccount::FormKeyDown(QKeyEvent* event) {
    // Enter in the closing amount posts the account and starts the next one.
    return ListKeyDown(event, DataView1->DataViewGrid, [this](QKeyEvent* e) { return DataView1DataViewGridKeyDown(e); },
                       {DBNumberEditEh1});
}

void Tfrm_OpenAccount::Button4Click() {
    // Starts from ListQuery, so the filters can narrow the login center's list but not reach
    // beyond it. Each condition is an exists test, which keeps one row per account where a join
    // could repeat it. With area X and center B chosen, an account must satisfy both.
    SqlText sql(ListQuery());
    const QString area = DBComboBoxEh2->text();
    sql.when(area != AllAreas, [&](SqlText& s) {
        s.add(u" and exists(select 1 from tab_site b where b.site_name=a.site_name and b.area_name=")
            .text(area)
            .add(u")");
    });
    const QString center = DBLookupComboboxEh8->text();
    // An empty box means no restriction, just as AllAreas does for the area.
    sql.when(!center.isEmpty(), [&](SqlText& s) {
        s.add(u" and exists(select 1 from tab_site b where b.site_name=a.site_name and b.SUPERIOR_SITE=")
            .text(center)
            .add(u")");
    });
    RunQuery(this, WorkPanel1, cds, sql);
}

void Tfrm_OpenAccount::Button1Click() {
    SaveChanges::Save(*cds, DataView1->DataViewGrid, this);
}

void Tfrm_OpenAccount::Button3Click() {
    SetFlagOnSelection(this, DataView1->DataViewGrid, u"BL_OPEN"_s, ReadOnlySite);
}

void Tfrm_OpenAccount::Button2Click() {
    // Checked up front, so the operator does not pick sites from the tree for nothing.
    if (cds->readOnly()) {
        MessageService::instance().warning(ReadOnlySite, Caption());
        return;
    }
    QStringList names;
    // A row still being edited has to be stored before the append calls below move away from it.
    // If that fails, or choosing does, nothing is added.
    if (!SaveChanges::Store(*cds, DataView1->DataViewGrid, this) ||
        !GuardedQuiet(this, [&] { names = Tfrm_SiteSelect::Choose(this); }))
        return;
    // Keeps the grid and boxes from following each appended row; enableControls at the end is the
    // counterpart, so no return may slip in between.
    cds->disableControls();
    Guarded(this, [&] {
        for (const QString& name : std::as_const(names)) {
            // The lookup also sees rows added earlier in this loop. For the names A, B, A the
            // second A is found and skipped, and the cursor does not move.
            if (!cds->lookup(u"SITE_NAME"_s, {name}, u"SITE_NAME"_s).isNull()) continue;  // already listed
            // Runs cdsAfterInsert, which supplies the center, flags, zero amounts and opening
            // time, so only the site name is missing.
            cds->append();
            cds->setValue(QStringLiteral("SITE_NAME"), name);
            if (!cds->tryPost()) {
                // The check has shown its message; drop the refused row and stop.
                cds->cancel();
                // Names posted before the refused one stay in the list; those after it are not
                // tried.
                break;
            }
        }
    });
    // If the loop was cut short with a row still open, that row is dropped before the controls
    // come back.
    if (cds->isEditing()) cds->cancel();
    cds->enableControls();
}
