#include "ufrm_OpenAccount.h"

#include "frame_DataView.h"
#include "formscaffold.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "usqltext.h"
#include "udm_GlobalData.h"
#include "ufrm_SiteSelect.h"
#include "uhostcontext.h"
#include "uformservices.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbcheckboxeh.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

using platform::ClientDataSet;
using platform::DataSetState;
using platform::DBGridCellParams;
using platform::DBGridColumn;
using platform::DBGridFooter;
using platform::MessageService;

namespace {

const QString MoneyFormat = QStringLiteral("#,##0.00");
const QString DateFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");
const QColor DisabledRow(255, 0, 0);  // the design's colour value 255

// The account list as both pages show it; the second page reads type and full name from its
// own query instead of the shared site list.
QList<DBGridColumn> accountColumns(bool subAccounts)
{
    const QList<DBGridFooter> total = {DBGridFooter::staticText(QStringLiteral("总金额")), DBGridFooter::sum(MoneyFormat)};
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
      << DBGridColumn(QStringLiteral("WATCH_MONEY"), QStringLiteral("警戒金额"), 90).format(MoneyFormat).withFooters(average)
      << DBGridColumn(QStringLiteral("CLOSE_MONEY"), QStringLiteral("关闭金额"), 90).format(MoneyFormat)
      << DBGridColumn::checkColumn(QStringLiteral("BL_JUDGE_WATCH"), QStringLiteral("开户网点转账|判断警戒金额"), 90)
      << DBGridColumn::checkColumn(QStringLiteral("BL_NOT_NOTICE"), QStringLiteral("不通知"), 50)
      << DBGridColumn(QStringLiteral("ABATE_TIME"), QStringLiteral("失效时间"), 140).format(DateFormat)
      << DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 160)
      << DBGridColumn(QStringLiteral("CENTER_NAME"), QString(), 80).hidden()
      << DBGridColumn(subAccounts ? QStringLiteral("Site_type") : QString(), QStringLiteral("网点类型"), 80)
      << DBGridColumn(subAccounts ? QStringLiteral("site_name2") : QString(), QStringLiteral("网点全称"), 160);
    return c;
}

} // namespace

Tfrm_OpenAccount::Tfrm_OpenAccount(QWidget* parent) : Tfrm_BasicBoot(parent)
{
    setObjectName(QStringLiteral("frm_OpenAccount"));
    SetCaption(FormCaption);

    cds = new ClientDataSet(this);
    cds->setObjectName(QStringLiteral("cds"));
    cds->setCommandText(QStringLiteral("select * from tab_balance_account"));
    cds->setAllowedOperations(platform::Operation::Modify | platform::Operation::Insert);
    Compare = new ClientDataSet(this);
    Compare->setObjectName(QStringLiteral("Compare"));
    cdsAccount = new ClientDataSet(this);
    cdsAccount->setObjectName(QStringLiteral("cdsAccount"));
    cdsAccount->setReadOnly(true);
    loginSiteOwner = new ClientDataSet(this);
    loginSiteOwner->setObjectName(QStringLiteral("loginSiteOwner"));
    DataSource1 = new platform::DataSource(cds, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    buildLayout();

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

Tfrm_OpenAccount::~Tfrm_OpenAccount() { UnhookHandlers(cds, DataView1); }

void Tfrm_OpenAccount::buildLayout()
{
    QVBoxLayout* layout = NewFormLayout(this);
    auto* top = new QGridLayout;
    std::tie(Panel2, WorkPanel1) = NewTopPanel(layout, QStringLiteral("Panel2"), TopPanelStyle::Corner, top);

    DBLookupComboboxEh3 = NewSiteLookup(Panel2, QStringLiteral("DBLookupComboboxEh3"), {QStringLiteral("网点编号"), 70},
                                        {QStringLiteral("网点名称"), 100}, {QStringLiteral("所属网点"), 100});
    DBLookupComboboxEh3->setDataSource(DataSource1);
    DBLookupComboboxEh3->setDataField(QStringLiteral("SITE_NAME"));
    DBLookupComboboxEh3->setMinimumWidth(140);

    DBCheckBoxEh1 = new platform::DBCheckBoxEh(QStringLiteral("启用此开户站点"), Panel2);
    DBCheckBoxEh1->setObjectName(QStringLiteral("DBCheckBoxEh1"));
    DBCheckBoxEh1->setDataSource(DataSource1);
    DBCheckBoxEh1->setDataField(QStringLiteral("BL_OPEN"));

    DBNumberEditEh2 = new platform::DBNumberEditEh(Panel2);
    DBNumberEditEh2->setObjectName(QStringLiteral("DBNumberEditEh2"));
    DBNumberEditEh2->setDataSource(DataSource1);
    DBNumberEditEh2->setDataField(QStringLiteral("WATCH_MONEY"));
    DBNumberEditEh2->setDisplayFormat(MoneyFormat);

    DBNumberEditEh1 = new platform::DBNumberEditEh(Panel2);
    DBNumberEditEh1->setObjectName(QStringLiteral("DBNumberEditEh1"));
    DBNumberEditEh1->setDataSource(DataSource1);
    DBNumberEditEh1->setDataField(QStringLiteral("CLOSE_MONEY"));
    DBNumberEditEh1->setDisplayFormat(MoneyFormat);
    DBNumberEditEh1->setMinimumWidth(110);
    DBNumberEditEh2->setMinimumWidth(110);

    Button2 = NewButton(Panel2, QStringLiteral("Button2"), QStringLiteral("批量开户"), Qt::NoFocus);
    Button3 = NewButton(Panel2, QStringLiteral("Button3"), QStringLiteral("批量启用"), Qt::NoFocus);

    DBComboBoxEh2 = new platform::DBComboBoxEh(Panel2);
    DBComboBoxEh2->setObjectName(QStringLiteral("DBComboBoxEh2"));
    DBComboBoxEh2->setMinimumWidth(110);
    DBLookupComboboxEh8 = NewSiteLookup(Panel2, QStringLiteral("DBLookupComboboxEh8"), {QStringLiteral("站点编号"), 70},
                                        {QStringLiteral("站点名称"), 100}, {QStringLiteral("所属站点"), 100});
    DBLookupComboboxEh8->setMinimumWidth(140);

    Button1 = NewButton(Panel2, QStringLiteral("Button1"), QStringLiteral("保存"), Qt::NoFocus);
    Button1->hide();
    Button4 = NewButton(Panel2, QStringLiteral("Button4"), QStringLiteral("查询"), Qt::NoFocus);
    Button4->hide();

    AddCaptioned(top, 0, 0, QStringLiteral("开户网点"), DBLookupComboboxEh3);
    top->addWidget(DBCheckBoxEh1, 0, 2);
    AddCaptioned(top, 0, 3, QStringLiteral("警戒金额"), DBNumberEditEh2);
    AddCaptioned(top, 0, 5, QStringLiteral("关闭金额"), DBNumberEditEh1);
    top->addWidget(Button2, 0, 7);
    top->addWidget(Button3, 0, 8);
    AddCaptioned(top, 1, 0, QStringLiteral("选择片区"), DBComboBoxEh2);
    AddCaptioned(top, 1, 3, QStringLiteral("所属中心"), DBLookupComboboxEh8, 2);
    top->setColumnStretch(9, 1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFocusPolicy(Qt::NoFocus);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("帐户信息"));
    PageControl1->addTab(TabSheet2, QStringLiteral("下级开户帐户"));
    layout->addWidget(PageControl1, 1);

    auto* page1 = new QVBoxLayout(TabSheet1);
    page1->setContentsMargins(0, 0, 0, 0);
    DataView1 = new TDataView(TabSheet1, QStringLiteral("DataView1"));
    page1->addWidget(DataView1);
    DataView1->SetDataSet(cds);
    DataView1->DataViewGrid->setColumns(accountColumns(false));
    DataView1->DataViewGrid->setEditable(true);
    DataView1->DS->onStateChange = [this](platform::DataSource&) { DataView1DSStateChange(); };
    DataView1->DataViewGrid->onGetCellParams = [this](DBGridCellParams& p) { DataView1DataViewGridGetCellParams(p); };
    DataView1->DataViewGrid->setColumnCellHook(12, [this](DBGridCellParams& p) { DataViewGridColumns12GetCellParams(p); });
    DataView1->DataViewGrid->setColumnCellHook(13, [this](DBGridCellParams& p) { DataViewGridColumns13GetCellParams(p); });
    DataView1->DataViewGrid->onKeyDown = [this](QKeyEvent* e) { return DataView1DataViewGridKeyDown(e); };
    connect(DataView1->DataViewGrid, &platform::DBGridEh::gridDblClick, this, [this] { DataView1DataViewGridDblClick(); });

    auto* page2 = new QVBoxLayout(TabSheet2);
    page2->setContentsMargins(0, 0, 0, 0);
    DataView2 = new TDataView(TabSheet2, QStringLiteral("DataView2"));
    page2->addWidget(DataView2);
    DataView2->SetDataSet(cdsAccount);
    DataView2->DataViewGrid->setColumns(accountColumns(true));
    DataView2->DataViewGrid->onGetCellParams = [this](DBGridCellParams& p) { DataView1DataViewGridGetCellParams(p); };

    BindPage(this, PageControl1, TabSheet1, DataView1, cds, Button4, Button1);
    BindPage(this, PageControl1, TabSheet2, DataView2, cdsAccount, nullptr, nullptr);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

    // Both site boxes resolve their text on exit; the holder's box then checks for a duplicate.
    OnExit(DBLookupComboboxEh3, [this] { DBLookupComboboxEh3Exit(); });
    setBoxesReadOnly(true, true);
}

void Tfrm_OpenAccount::setBoxesReadOnly(bool siteBox, bool others)
{
    DBLookupComboboxEh3->setReadOnly(siteBox);
    DBCheckBoxEh1->setReadOnly(others);
    DBNumberEditEh2->setReadOnly(others);
    DBNumberEditEh1->setReadOnly(others);
}

void Tfrm_OpenAccount::FormCreate()
{
    ClientDataSet* loginSite = GetGlobalDataSet(QStringLiteral("loginSite"));
    const QString siteType = loginSite->asString(QStringLiteral("type"));
    // Only centers and first-level sites open accounts; everyone else may only look.
    if (!siteType.contains(QStringLiteral("中心")) && !siteType.contains(QStringLiteral("一级")))
        cds->setReadOnly(true);

    LoginSite = GetGlobalValue(QStringLiteral("site"));
    SuperiorSite = loginSite->asString(QStringLiteral("SUPERIOR_SITE"));
    EmployeeName = GetGlobalValue(QStringLiteral("employeeName"));
    EmployeeCode = GetGlobalValue(QStringLiteral("employeeCode"));

    loginSiteOwner->setData(GetGlobalDataSet(QStringLiteral("loginSiteOwner"))->data(false));
    QString ownerFilter;
    if (LoginSite == QLatin1String("revu"))
        ownerFilter = QStringLiteral("type='财务中心' ");
    else if (siteType == QLatin1String("财务中心"))
        ownerFilter = SqlText(u"SUPERIOR_FINANCE_CENTER=").text(LoginSite).add(u" OR type='二级财务中心' ");
    else if (siteType == QLatin1String("二级财务中心"))
        ownerFilter = SqlText(u"SUPERIOR_FINANCE_CENTER=").text(LoginSite).add(u" ");
    if (!ownerFilter.isEmpty()) {
        loginSiteOwner->setFilter(ownerFilter);
        loginSiteOwner->setFiltered(true);
    }
    DBLookupComboboxEh3->setListSource(loginSiteOwner);

    const QString areas = AllAreas + QLatin1Char('\r') +
                          JoinFieldValues(*GetGlobalDataSet(QStringLiteral("Area")), QStringLiteral("AREA_NAME"),
                                          QStringLiteral("\r"));
    DBComboBoxEh2->setItemsText(areas);
    DBComboBoxEh2->setKeyItemsText(areas);
    DBComboBoxEh2->setItemIndex(0);

    DBLookupComboboxEh8->setListSource(dm_GlobalData->AllSite);

    cds->setCommandText(ListQuery());
    cds->open();
    PageControl1->setCurrentIndex(0);
}

QString Tfrm_OpenAccount::ListQuery() const
{
    return SqlText(u"select a.* from tab_balance_account a where CENTER_NAME=").text(LoginSite);
}

QString Tfrm_OpenAccount::SubAccountQuery(const QString& site)
{
    return SqlText(u"select a.*,b.type as Site_type,b.site_name2 as site_name2 from tab_balance_account a left "
                   u"join tab_site b on a.site_name=b.site_name where (a.CENTER_NAME=")
        .text(site)
        .add(u") and a.BL_OPEN=1");
}

void Tfrm_OpenAccount::cdsAfterOpen()
{
    Compare->setData(cds->data(false));
}

void Tfrm_OpenAccount::cdsAfterPost()
{
    Compare->setData(cds->data());
    Compare->mergeChangeLog();
}

void Tfrm_OpenAccount::cdsAfterInsert()
{
    if (DBLookupComboboxEh3->isVisible())
        DBLookupComboboxEh3->setFocus(Qt::OtherFocusReason);
    cds->setValue(QStringLiteral("CENTER_NAME"), LoginSite);
    cds->setValue(QStringLiteral("BL_OPEN"), 1);
    cds->setValue(QStringLiteral("BL_JUDGE_WATCH"), 1);
    for (const char* money : {"WATCH_MONEY", "CUR_MONEY", "CONFIRM_MONEY", "CLOSE_MONEY"})
        cds->setValue(QLatin1String(money), 0);
    cds->setValue(QStringLiteral("START_DATE"), GetServerDateTime());
}

bool Tfrm_OpenAccount::cdsBeforeEdit()
{
    WasNotNotice = cds->asInteger(QStringLiteral("BL_NOT_NOTICE")) == 1;
    return true;
}

bool Tfrm_OpenAccount::cdsBeforePost()
{
    const QString site = cds->asString(QStringLiteral("SITE_NAME"));
    if (site.isEmpty()) {
        MessageService::instance().warning(NoSiteGiven, Caption());
        return false;
    }
    if (site == LoginSite || (!SuperiorSite.isEmpty() && site == SuperiorSite)) {
        MessageService::instance().warning(OwnSiteRefused, Caption());
        return false;
    }
    if (cds->state() == DataSetState::Edit) {
        cds->setValue(QStringLiteral("MODIFIER"), EmployeeName);
        cds->setValue(QStringLiteral("MODIFIER_CODE"), EmployeeCode);
        cds->setValue(QStringLiteral("MODIFY_SITE"), LoginSite);
        // Newly ticked "no notice" lapses after an hour of the workstation's clock.
        if (cds->asInteger(QStringLiteral("BL_NOT_NOTICE")) == 1 && !WasNotNotice)
            cds->setValue(QStringLiteral("ABATE_TIME"), QDateTime::currentDateTime().addSecs(3600));
    }
    return true;
}

void Tfrm_OpenAccount::cdsAfterScroll() { DataView1->DataViewGrid->viewport()->update(); }

void Tfrm_OpenAccount::DataView1DSStateChange()
{
    const DataSetState state = cds->state();
    DBLookupComboboxEh3->setReadOnly(state != DataSetState::Insert);
    if ((state == DataSetState::Edit || state == DataSetState::Insert) && DBNumberEditEh2->isReadOnly()) {
        DBCheckBoxEh1->setReadOnly(false);
        DBNumberEditEh2->setReadOnly(false);
        DBNumberEditEh1->setReadOnly(false);
    } else if (state == DataSetState::Browse && !DBNumberEditEh2->isReadOnly()) {
        setBoxesReadOnly(true, true);
    }
}

void Tfrm_OpenAccount::DBLookupComboboxEh3Exit()
{
    if (cds->state() != DataSetState::Insert)
        return;
    const QString text = DBLookupComboboxEh3->text();
    if (text.isEmpty())
        return;
    if (Compare->active() && Compare->locate(QStringLiteral("SITE_NAME"), text)) {
        DBLookupComboboxEh3->setText(QString());
        DBLookupComboboxEh3->setFocus(Qt::OtherFocusReason);
        MessageService::instance().warning(DuplicateSite, Caption());
    }
}

void Tfrm_OpenAccount::DataView1DataViewGridGetCellParams(DBGridCellParams& params)
{
    if (params.value(QStringLiteral("BL_OPEN")).toInt() == 0)
        params.background = DisabledRow;
}

static void siteCell(DBGridCellParams& params, const char* siteField)
{
    ClientDataSet* allSite = dm_GlobalData ? dm_GlobalData->AllSite : nullptr;
    if (!allSite || !allSite->active())
        return;
    // A lookup, not a locate: painting must not move a list other forms share.
    const QVariant v = allSite->lookup(QStringLiteral("Site_name"), {params.value(QStringLiteral("site_name"))},
                                       QLatin1String(siteField));
    params.text = v.isNull() ? QString() : v.toString();
}

void Tfrm_OpenAccount::DataViewGridColumns12GetCellParams(DBGridCellParams& params) { siteCell(params, "type"); }

void Tfrm_OpenAccount::DataViewGridColumns13GetCellParams(DBGridCellParams& params) { siteCell(params, "site_name2"); }

bool Tfrm_OpenAccount::DataView1DataViewGridKeyDown(QKeyEvent* event)
{
    if (!IsEnterKey(event))
        return false;
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    const QModelIndex current = grid->currentIndex();
    if (!current.isValid() || grid->column(current.column()).fieldName != QLatin1String("REMARK"))
        return false;
    if (cds->isEditing() || SaveChanges::CommitGridEditor(*grid)) {
        if (!SaveChanges::Store(*cds, grid, this))
            return true;
    }
    cds->next();
    const int watch = grid->columnOfField(QStringLiteral("WATCH_MONEY"));
    if (watch >= 0 && grid->currentRow() >= 0)
        grid->setCurrentIndex(grid->model()->index(grid->currentRow(), watch));
    return true;
}

void Tfrm_OpenAccount::DataView1DataViewGridDblClick()
{
    if (cds->active() && !cds->isEmpty()) {
        const QString site = cds->asString(QStringLiteral("site_name"));
        RunQuery(this, nullptr, cdsAccount, SubAccountQuery(site));
    }
    PageControl1->setCurrentIndex(1);
}

bool Tfrm_OpenAccount::DBNumberEditEh1KeyDown(QKeyEvent* event)
{
    if (!IsEnterKey(event) || !cds->isEditing())
        return false;
    DBNumberEditEh1->setText(DBNumberEditEh1->text());
    PostAndAppendNext(cds);
    return true;
}

bool Tfrm_OpenAccount::FormKeyDown(QKeyEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    platform::DBGridEh* grid1 = DataView1->DataViewGrid;
    // An in-place editor of the account grid: the grid's own Enter rule still applies.
    if (focus && focus != grid1 && grid1->isAncestorOf(focus))
        return DataView1DataViewGridKeyDown(event);
    if (IsInGrid(focus))
        return false;
    if (IsEnterKey(event) && IsInside(DBNumberEditEh1, focus) && cds->isEditing())
        return DBNumberEditEh1KeyDown(event);
    return BasicKeyDown(event);
}

void Tfrm_OpenAccount::Button4Click()
{
    SqlText sql(ListQuery());
    const QString area = DBComboBoxEh2->text();
    sql.when(area != AllAreas, [&](SqlText& s) {
        s.add(u" and exists(select 1 from tab_site b where b.site_name=a.site_name and b.area_name=").text(area).add(u")");
    });
    const QString center = DBLookupComboboxEh8->text();
    sql.when(!center.isEmpty(), [&](SqlText& s) {
        s.add(u" and exists(select 1 from tab_site b where b.site_name=a.site_name and b.SUPERIOR_SITE=")
            .text(center)
            .add(u")");
    });
    RunQuery(this, WorkPanel1, cds, sql);
}

void Tfrm_OpenAccount::Button1Click() { SaveChanges::Save(*cds, DataView1->DataViewGrid, this); }

void Tfrm_OpenAccount::Button3Click()
{
    if (cds->readOnly()) {
        MessageService::instance().warning(ReadOnlySite, Caption());
        return;
    }
    if (!SaveChanges::Store(*cds, DataView1->DataViewGrid, this))
        return;
    // A refused row stops the walk; its check has said why.
    GuardedQuiet(this, [this] { SetFlagOnSelectedRows(*DataView1->DataViewGrid, QStringLiteral("BL_OPEN"), 1); });
    DataView1->DataViewGrid->viewport()->update();
}

void Tfrm_OpenAccount::Button2Click()
{
    if (cds->readOnly()) {
        MessageService::instance().warning(ReadOnlySite, Caption());
        return;
    }
    if (!SaveChanges::Store(*cds, DataView1->DataViewGrid, this))
        return;
    QString chosen;
    const bool picked = GuardedQuiet(this, [&] {
        Tfrm_SiteSelect picker(this);
        picker.BuildTree();
        picker.exec();
        chosen = Tfrm_SiteSelect::Result;
    });
    if (!picked)
        return;
    QStringList names;
    SplitToList(names, chosen, QStringLiteral(";"));
    cds->disableControls();
    Guarded(this, [&] {
        for (const QString& name : std::as_const(names)) {
            if (name.isEmpty() || !cds->lookup(QStringLiteral("SITE_NAME"), {name}, QStringLiteral("SITE_NAME")).isNull())
                continue;
            cds->append();
            cds->setValue(QStringLiteral("SITE_NAME"), name);
            if (!cds->tryPost()) {
                // The check has shown its message; drop the refused row and stop.
                cds->cancel();
                break;
            }
        }
    });
    if (cds->isEditing())
        cds->cancel();
    cds->enableControls();
}
