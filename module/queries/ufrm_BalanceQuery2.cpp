/*
 * Shows account balances, booked details with their audit marks, and sums by center, site and type
 * with a drill-down. The constructor builds the three tabs, and FormCreate then fills the boxes
 * and runs the first balance query. Much of the work on details and sums lies in workbench
 * functions that are handed the form itself, while this class supplies the statements for them.
 * Details and sums are both held to sites directly under the login site. SummaryDrillKey remembers
 * which sum has its details loaded and is cleared when new sums open.
 */
#include "ufrm_BalanceQuery2.h"

#include "uquerycolumns.h"
#include "udetailpage.h"
#include "uworkbenchparts.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_InputList.h"
#include "frame_Panel.h"
#include "frame_TypeTotals.h"
#include "ucommon.h"
#include "udm_GlobalData.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace querycolumns;
using platform::ClientDataSet;
using platform::DBGridColumn;
using platform::DBGridFooter;
using namespace Qt::StringLiterals;

namespace {

// Serves both as the first entry of the choice lists and as the value the statements compare with
// to leave a condition out, so the two cannot drift apart.
const QString All = u"全部"_s;

// Joins behind every detail row; the type table gives the category filter.
const QString FieldList =
    uR"( ,a.destination, a.DISPATCH_SITE,a.PIECE_NUMBER as PIECE,a.SETTLEMENT_WEIGHT as WEIGHT,a.CLASS,)"
    uR"(a.GOODS_TYPE,a.SOON_PIECE_TYPE as FAST_TYPE from  tab_balance_detail t left join tab_account_list a on )"
    uR"(t.bill_code=a.bill_code  and t.center_name=a.scan_site left join TAB_BALANCE_TYPE c on )"
    uR"(c.BALANCE_TYPE=t.BALANCE_TYPE )"_s;

}  // namespace

Tfrm_BalanceQuery2::Tfrm_BalanceQuery2(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_BalanceQuery2"_s);
    SetCaption(FormCaption);
    cdsAccount = NewDataSet(this, u"cdsAccount"_s, true);
    workbench::NewDetailDataSets(*this);
    cdsSum = NewDataSet(this, u"cdsSum"_s, true);
    cdsSumDetail = NewDataSet(this, u"cdsSumDetail"_s, true);
    QVBoxLayout* form = NewFormLayout(this);
    PageControl1 = NewPageControl(this, u"PageControl1"_s);
    form->addWidget(PageControl1);
    // The three tabs must exist before the detail events are hooked and before FormCreate, which
    // writes into boxes on all of them.
    buildBalanceTab();
    buildDetailTab();
    buildStatisticsTab();
    workbench::HookDetailEvents(*this);
    // The key does not contain the filter, so the same center, site and type under new dates would
    // look already loaded without this reset.
    cdsSum->afterOpen = [this](ClientDataSet&) { SummaryDrillKey.clear(); };
    InitializeForm();
    FormCreate();
}

Tfrm_BalanceQuery2::~Tfrm_BalanceQuery2() {
    // Handlers that reach back into the form are taken off before its members go; the one on
    // cdsSum writes SummaryDrillKey.
    UnhookHandlers(cdsDetail, DataView2);
    cdsSum->afterOpen = nullptr;
}

void Tfrm_BalanceQuery2::buildBalanceTab() {
    TabSheet1 = NewPage(PageControl1, u"TabSheet1"_s, u"余额查询"_s);
    auto* page = static_cast<QVBoxLayout*>(TabSheet1->layout());
    auto* top = new QGridLayout;
    QFrame* panel = nullptr;
    std::tie(panel, WorkPanel1) = NewTopPanel(page, u"Panel1"_s, TopPanelStyle::Strip, top);
    DBLookupComboboxEh7 = workbench::SiteBox(panel, "DBLookupComboboxEh7");
    DBLookupComboboxEh8 = workbench::SiteBox(panel, "DBLookupComboboxEh8");
    Button3 = NewButton(
        panel, u"Button3"_s, u"查询"_s, Qt::NoFocus, [this] { Button3Click(); }, true);
    AddCaptioned(top, 0, 0, u"结算中心"_s, DBLookupComboboxEh7);
    AddCaptioned(top, 0, 2, u"所属中心"_s, DBLookupComboboxEh8);
    top->setColumnStretch(4, 1);
    DataView1 = new TDataView(TabSheet1, u"DataView1"_s);
    DataView1->SetDataSet(cdsAccount);
    // BL_OPEN can stay hidden because BalanceQueryText returns only accounts where it is 1.
    DataView1->DataViewGrid->setColumns(
        {col("CENTER_NAME", "结算中心", 110),
         DBGridColumn::checkColumn(u"BL_OPEN"_s, u"启用"_s, 40).readOnlyColumn().hidden(),
         col("SITE_NAME", "开户网点", 110), col("SUPERIOR_SITE", "所属中心", 110), col("START_DATE", "开户日期", 140),
         col("CUR_MONEY").hidden(), summed(col("CONFIRM_MONEY", "余额", 100).format(Money), "总金额", Money),
         col("WATCH_MONEY", "警戒金额", 100)
             .format(Money)
             .withFooters({DBGridFooter::staticText(u"平均金额"_s), DBGridFooter::average(Money)}),
         col("CLOSE_MONEY", "关闭金额", 100).format(Money)});
    DataView1->DataViewGrid->onGetCellParams = [this](platform::DBGridCellParams& p) {
        DataView1DataViewGridGetCellParams(p);
    };
    page->addWidget(DataView1, 1);
    BindPage(this, PageControl1, TabSheet1, DataView1, cdsAccount, Button3, nullptr);
}

void Tfrm_BalanceQuery2::buildDetailTab() {
    TabSheet2 = NewPage(PageControl1, u"TabSheet2"_s, u"明细查询"_s);
    auto* page = static_cast<QVBoxLayout*>(TabSheet2->layout());
    auto* top = new QGridLayout;
    std::tie(Panel3, WorkPanel2) = NewTopPanel(page, u"Panel3"_s, TopPanelStyle::Strip, top);
    InputList1 = NewControl<TInputList>(Panel3, u"InputList1"_s);
    QGroupBox* dates = nullptr;
    std::tie(dates, DBDateTimeEditEh1, DBDateTimeEditEh2) = NewDateRangeBox(
        Panel3, u"GroupBox1"_s, u"查询日期范围(31天以内)"_s, u"DBDateTimeEditEh1"_s, u"DBDateTimeEditEh2"_s);
    RadioButton1 = new QRadioButton(u"结算/上传日期"_s, dates);
    RadioButton2 = new QRadioButton(u"扫描时间"_s, dates);
    rb1 = new QRadioButton(u"账单日期"_s, dates);
    rb1->setObjectName(u"rb1"_s);
    RadioButton1->setChecked(true);
    // Each button is inserted at position 0, so the order of the calls is the reverse of the order
    // on screen: RadioButton1, RadioButton2, rb1, then the date boxes.
    auto* dateRow = static_cast<QHBoxLayout*>(dates->layout());
    dateRow->insertWidget(0, rb1);
    dateRow->insertWidget(0, RadioButton2);
    dateRow->insertWidget(0, RadioButton1);
    Button5 = NewButton(Panel3, u"Button5"_s, u"审核全部"_s, Qt::NoFocus, [this] { Button5Click(); });
    Button6 = NewButton(Panel3, u"Button6"_s, u"审核取消"_s, Qt::NoFocus, [this] { Button6Click(); });
    Button1 = NewButton(
        Panel3, u"Button1"_s, u"查询"_s, Qt::NoFocus, [this] { Button1Click(); }, true);
    Button4 = NewButton(
        Panel3, u"Button4"_s, u"保存"_s, Qt::NoFocus, [this] { Button4Click(); }, true);
    DBLookupComboboxEh3 = workbench::SiteBox(Panel3, "DBLookupComboboxEh3");
    DBLookupComboboxEh1 = workbench::SiteBox(Panel3, "DBLookupComboboxEh1");
    DBLookupComboboxEh2 = workbench::SiteBox(Panel3, "DBLookupComboboxEh2");
    cbbSumNameDetail = NewControl<platform::DBComboBoxEh>(Panel3, u"cbbSumNameDetail"_s);
    DBComboBoxEh1 = NewControl<platform::DBComboBoxEh>(Panel3, u"DBComboBoxEh1"_s);
    DBComboBoxEh2 = NewChoices<platform::DBComboBoxEh>(Panel3, u"DBComboBoxEh2"_s, {All, u"系统"_s, u"用户"_s});
    // DetailQueryText computes the wanted mark from the position in this list and in the next one,
    // so the order 全部, 已审核, 未审核 must not change.
    ComboBox1 = NewChoices<QComboBox>(Panel3, u"ComboBox1"_s, {All, u"已审核"_s, u"未审核"_s});
    ComboBox2 = NewChoices<QComboBox>(Panel3, u"ComboBox2"_s, {All, u"已审核"_s, u"未审核"_s});
    Edit1 = NewControl<QLineEdit>(Panel3, u"Edit1"_s);
    // Every change of category refills the type list in DBComboBoxEh1. FormCreate blocks this
    // signal while it fills the category box.
    connect(cbbSumNameDetail, &QComboBox::currentIndexChanged, this, [this] { cbbSumNameDetailChange(); });
    top->addWidget(InputList1, 0, 0, 3, 1);
    top->addWidget(dates, 0, 1, 1, 2);
    top->addWidget(Button5, 1, 1);
    top->addWidget(Button6, 1, 2);
    // The entries are row, column, caption and control. The columns advance by two because a
    // caption and its control take neighbouring cells.
    const std::tuple<int, int, const char16_t*, QWidget*> captioned[] = {{0, 3, u"结算中心", DBLookupComboboxEh3},
                                                                         {1, 3, u"开户网点", DBLookupComboboxEh1},
                                                                         {0, 5, u"结算类型大类", cbbSumNameDetail},
                                                                         {1, 5, u"结算类型", DBComboBoxEh1},
                                                                         {2, 3, u"来源", DBComboBoxEh2},
                                                                         {2, 5, u"转帐网点", DBLookupComboboxEh2},
                                                                         {0, 7, u"中心审核", ComboBox1},
                                                                         {1, 7, u"姓名", Edit1},
                                                                         {0, 9, u"站点审核", ComboBox2}};
    for (const auto& [row, column, caption, control] : captioned)
        AddCaptioned(top, row, column, QString::fromUtf16(caption), control);
    top->setColumnStretch(11, 1);
    workbench::BuildDetailPages(*this, page, workbench::DetailGrid::Distribution, 3);
}

void Tfrm_BalanceQuery2::buildStatisticsTab() {
    // The site boxes need the panel returned here as their parent, and they are in place before
    // BuildStatisticsPages receives the form.
    const workbench::StatisticsPanel t = workbench::BuildStatisticsPanel(*this, u"结算/上传日期范围(31天以内)"_s);
    DBLookupComboboxEh4 = workbench::SiteBox(t.panel, "DBLookupComboboxEh4");
    DBLookupComboboxEh5 = workbench::SiteBox(t.panel, "DBLookupComboboxEh5");
    DBLookupComboboxEh6 = workbench::SiteBox(t.panel, "DBLookupComboboxEh6");
    workbench::BuildStatisticsPages(*this, t, All, u"扫描时间"_s);
}

void Tfrm_BalanceQuery2::FormCreate() {
    // The login data comes first, since the presets, the locks and the first query below all
    // depend on it.
    Login = LoginContext::Read();
    FinanceCenter = Login.financeCenter;
    const QStringList categories = DistinctValues(*dm_GlobalData->BalanceType, u"Sum_Name"_s, All);
    // The type list starts with 全部 alone; its real entries arrive once a category is chosen.
    DBComboBoxEh1->setItems({All});
    DBComboBoxEh1->setItemIndex(0);
    {
        // Filling the category lists is no choice of the clerk's: the type lists stay "全部".
        const QSignalBlocker detail(cbbSumNameDetail), statistics(cbbSumName);
        cbbSumNameDetail->setItems(categories);
        cbbSumNameDetail->setItemIndex(0);
        cbbSumName->setItems(categories);
        cbbSumName->setKeyItems(categories);
        cbbSumName->setItemIndex(0);
    }
    // Copies the list of the detail tab, which at this point holds just 全部.
    DBComboBoxEh3->setItems(DBComboBoxEh1->items());
    DBComboBoxEh3->setKeyItems(DBComboBoxEh1->items());
    DBComboBoxEh3->setItemIndex(0);
    const QDate today = QDate::currentDate();
    // Details open on today and the sums on yesterday, each as a whole day.
    ShowWholeDay(DBDateTimeEditEh1, DBDateTimeEditEh2, today);
    ShowWholeDay(DBDateTimeEditEh3, DBDateTimeEditEh4, today.addDays(-1));

    for (platform::DBLookupComboboxEh* box : {DBLookupComboboxEh1, DBLookupComboboxEh5})
        box->setListSource(dm_GlobalData->loginSiteOwner);
    for (platform::DBLookupComboboxEh* box :
         {DBLookupComboboxEh2, DBLookupComboboxEh3, DBLookupComboboxEh4, DBLookupComboboxEh6, DBLookupComboboxEh7})
        box->setListSource(dm_GlobalData->AllSite);
    DBLookupComboboxEh8->setListSource(dm_GlobalData->site);
    // Must come before the first query at the end of this method, because BalanceQueryText takes
    // its center from DBLookupComboboxEh7.
    for (platform::DBLookupComboboxEh* box : {DBLookupComboboxEh3, DBLookupComboboxEh4, DBLookupComboboxEh7})
        box->setText(FinanceCenter);
    // Users of another type cannot change the center of the balance tab. If their site type
    // contains neither 中心 nor 一级, the account site boxes are locked too. DBLookupComboboxEh1 gets
    // no text here, and while it is empty DetailQueryText adds no site condition, so the
    // conditions on the login site set the limit.
    if (Login.userType != u"2"_s) {
        DBLookupComboboxEh7->setEnabled(false);
        if (!Login.siteType.contains(u"中心"_s) && !Login.siteType.contains(u"一级"_s)) {
            DBLookupComboboxEh1->setEnabled(false);
            DBLookupComboboxEh5->setEnabled(false);
        }
    }
    // Both audit buttons start disabled, as no details have been loaded yet.
    Button5->setEnabled(false);
    Button6->setEnabled(false);
    // Passing true builds the opening form of the statement, which ignores the superior site box.
    RunQuery(this, nullptr, cdsAccount, BalanceQueryText(true));
    PageControl1->setCurrentWidget(TabSheet1);
}

// ------------------------------------------------------------------ 余额查询

QString Tfrm_BalanceQuery2::BalanceQueryText(bool initial) const {
    // The chosen site matches either as the center that holds the account or as the account's own
    // site, so a center also sees its own account.
    const QString center = DBLookupComboboxEh7->text();
    SqlText sql(
        u"select a.*,b.SUPERIOR_SITE from tab_balance_account a left join tab_site b on a.site_name=b.site_name "
        u"where (a.CENTER_NAME=");
    sql.text(center).add(u" or a.SITE_NAME=").text(center).add(u") and a.BL_OPEN=1");
    // Headquarters opens on every account of the center; any re-query keeps to its own sites.
    if (!initial || Login.site != u"revu"_s)
        sql.add(u" and ").add(BuildInCondition(*dm_GlobalData->loginSiteOwner, u"site_name"_s, u"a.site_name"_s, 600));
    // The left join leaves SUPERIOR_SITE null for an account without a row in tab_site. Such an
    // account is listed without this condition and drops out once a superior site is chosen.
    sql.when(!initial && !DBLookupComboboxEh8->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and b.SUPERIOR_SITE=").text(DBLookupComboboxEh8->text()); });
    return sql;
}

void Tfrm_BalanceQuery2::Button3Click() {
    RunQuery(this, WorkPanel1, cdsAccount, BalanceQueryText(false));
}

void Tfrm_BalanceQuery2::DataView1DataViewGridGetCellParams(platform::DBGridCellParams& p) {
    // Equality counts as well: a balance of 100 with a warning amount of 100 is shown in red, and
    // 101 is not.
    if (p.value(u"WATCH_MONEY"_s).toDouble() >= p.value(u"CONFIRM_MONEY"_s).toDouble()) p.background = QColor(Qt::red);
}

// ------------------------------------------------------------------ 明细查询

void Tfrm_BalanceQuery2::cbbSumNameDetailChange() {
    const QString category = cbbSumNameDetail->text().trimmed();
    // An empty text names no category, so the type list stays as it is.
    if (category.isEmpty()) return;
    workbench::ListCategoryTypes(this, category, DBComboBoxEh1, All);
}

// The account site's superior is the login site.
static void AddSubordinate(SqlText& sql, const QString& loginSite) {
    // Reaches one level down only. If B is under A and C is under B, a login at A gets the rows of
    // B but not those of C. The text begins with "and" and refers to t, so the statement must
    // already have a condition and use that alias for the details.
    sql.add(
           u" and exists(select  /*+index(b,TAB_SITE_U)*/ 1 from tab_site b where b.site_name=t.site_name and "
           u"b.SUPERIOR_SITE=")
        .text(loginSite)
        .add(u" )");
}

QString Tfrm_BalanceQuery2::DetailQueryText(bool audit) const {
    struct Head {
        const char16_t *hint, *column;
    };
    // Pairs the hint with the date column it belongs to. RadioButton2 is tested first, then rb1,
    // and the last pair serves RadioButton1.
    const Head head = RadioButton2->isChecked() ? Head{u"/*+index(t,TAB_BALANCE_DETAIL_I1)*/", u"t.finance_date"}
                      : rb1->isChecked()        ? Head{u"/*+index(t,TAB_BALANCE_DETAIL_I3)*/", u"t.OPERATA_DATE"}
                                                : Head{u"/*+index(t,TAB_BALANCE_DETAIL_I2)*/", u"t.balance_date"};
    SqlText sql;
    // The audit form selects just the key, the marks and the remark, while the other form feeds
    // the list on screen. Both go through the same conditions below, so they cover the same
    // bookings. Both must also join TAB_BALANCE_TYPE as c, or the category condition would name an
    // unknown alias.
    if (audit)
        sql.add(u" select ")
            .add(head.hint)
            .add(
                u" t.GUID,t.BL_CENTER, t.CENTER_MAN,t.CENTER_DATE,t.BL_SITE,t.SITE_MAN,t.SITE_DATE,t.REMARK   from  "
                u"tab_balance_detail t  left join TAB_BALANCE_TYPE c on c.BALANCE_TYPE=t.BALANCE_TYPE  where ");
    else
        sql.add(rb1->isChecked() ? u" select " : u"select ").add(head.hint).add(u"t.*").add(FieldList).add(u" where ");
    sql.add(head.column).add(u" ");
    sql.add(u"between ").date(DBDateTimeEditEh1->text()).add(u" and ").date(DBDateTimeEditEh2->text()).add(u" ");
    sql.add(u" and (t.center_name=").text(FinanceCenter).add(u" or t.site_name=").text(Login.site);
    sql.add(u") and t.bl_confirm=1");
    AddSubordinate(sql, Login.site);
    // Unlike the boxes that follow, the center is added without a check for empty text, so the
    // statement counts on one being chosen.
    sql.add(u" and t.center_name=").text(DBLookupComboboxEh3->text());
    sql.when(!DBLookupComboboxEh1->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and t.site_name=").text(DBLookupComboboxEh1->text()); });
    // A single type takes precedence, and the category is then not added. The category alone
    // applies while the type is still 全部.
    if (DBComboBoxEh1->text() != All)
        sql.add(u" and t.BALANCE_TYPE=").text(DBComboBoxEh1->text());
    else if (cbbSumNameDetail->text() != All)
        sql.add(u" and c.SUM_NAME=").text(cbbSumNameDetail->text());
    sql.when(DBComboBoxEh2->text() != All,
             [&](SqlText& s) { s.add(u" and t.source_type=").text(DBComboBoxEh2->text()); });
    sql.when(!DBLookupComboboxEh2->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and nvl(t.relative_site,'*')=").text(DBLookupComboboxEh2->text()); });
    sql.when(!Edit1->text().isEmpty(), [&](SqlText& s) { s.add(u" and t.balance_man=").text(Edit1->text()); });
    // Position 1, 已审核, gives 2-1=1 and position 2, 未审核, gives 2-2=0. Through nvl a booking that
    // never had a mark counts as 0 and is found as not audited. Position 0 adds nothing.
    sql.when(ComboBox1->currentIndex() > 0,
             [&](SqlText& s) { s.add(u" and nvl(t.bl_center,0)=").integer(2 - ComboBox1->currentIndex()); });
    sql.when(ComboBox2->currentIndex() > 0,
             [&](SqlText& s) { s.add(u" and nvl(t.bl_site,0)=").integer(2 - ComboBox2->currentIndex()); });
    return sql.addIf(!audit, u" order by t.CENTER_NAME,t.SITE_NAME,t.balance_date,t.balance_order");
}

QString Tfrm_BalanceQuery2::BillQueryText(const QString& inList, bool audit) const {
    // Looks up bookings by bill code, so the dates and the other boxes of the tab play no part;
    // the limits by login site, finance center and bl_confirm still hold. The audit form has its
    // own "from" because the other one receives it with FieldList.
    SqlText sql(audit ? u"select /*+index(t,TAB_BALANCE_DETAIL_I)*/ t.GUID,t.BL_CENTER,t.CENTER_MAN,t.CENTER_DATE,"
                        u"t.BL_SITE,t.SITE_MAN,t.SITE_DATE,t.REMARK  from tab_balance_detail t"
                      : u"select /*+index(t,TAB_BALANCE_DETAIL_I)*/t.*");
    if (!audit) sql.add(FieldList);
    // The list goes into the statement as it stands, so it must arrive complete, with its brackets
    // and with its values already quoted.
    sql.add(u" where t.bill_code in ").add(inList);
    AddSubordinate(sql, Login.site);
    sql.add(u" and (t.center_name=").text(FinanceCenter).add(u" or t.site_name=").text(Login.site);
    return sql.add(u") and t.bl_confirm=1 order by t.balance_date,t.balance_order");
}

void Tfrm_BalanceQuery2::Button1Click() {
    QString inList;
    const bool byBill = InputList1->CheckBox1->isChecked();
    // Stops here if the input is not ready. The list of bill codes starts empty and is handed on
    // to OpenDetailLists together with the choice between bills and dates.
    if (!workbench::DetailQueryReady(*this, byBill, inList)) return;
    Guarded(this, [&] { workbench::OpenDetailLists(*this, byBill, inList); });
}

void Tfrm_BalanceQuery2::cdsDetailAfterOpen() {
    // The totals by type are worked out from the rows just opened, so they match the list on
    // screen after every query.
    TypeTotals->Show(*cdsDetail);
}

void Tfrm_BalanceQuery2::cdsDetailAfterScroll() {
    workbench::EditOwnAuditColumns(*this, u"REMARK"_s);
}

bool Tfrm_BalanceQuery2::cdsDetailBeforePost() {
    // cds_temp is posted only if CopyAuditMarks reports true. The method itself returns true
    // either way, so a row without copied marks is not held back.
    if (workbench::CopyAuditMarks(*this, u"REMARK"_s)) cds_temp->post();
    return true;
}

void Tfrm_BalanceQuery2::Button4Click() {
    workbench::SaveAuditMarks(*this);
}

void Tfrm_BalanceQuery2::AuditAll(bool audit) {
    workbench::AuditAllRows(this, *cdsDetail, Login.site, audit, BatchAuditTime);
}

void Tfrm_BalanceQuery2::DataView2DataViewGridGetCellParams(platform::DBGridCellParams& p) {
    // Blue stands for rows audited by the login site and red for the rest, so the same row can
    // look different at another site.
    p.foreground = workbench::AuditedBy(p, Login.site) ? QColor(Qt::blue) : QColor(Qt::red);
}

void Tfrm_BalanceQuery2::DataView2DataViewGridDblClick() {
    workbench::ShowAuditedScans(*this);
}

// ------------------------------------------------------------------ 统计数据

void Tfrm_BalanceQuery2::cbbSumNameChange() {
    const QString category = cbbSumName->text().trimmed();
    // The change signal can come while the tab is still being built, before DBComboBoxEh3 exists.
    if (category.isEmpty() || !DBComboBoxEh3) return;
    workbench::ListCategoryTypes(this, category, DBComboBoxEh3, All);
}

QString Tfrm_BalanceQuery2::StatisticsQueryText() {
    // Sums confirmed amounts by center, site and type. The filter is kept apart from the select
    // and passed on separately. It always uses balance_date, as this tab offers no choice of date
    // column.
    SqlText sql(
        u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/t.center_name,t.site_name,t.balance_type,"
        u"sum(t.balance_confirm_money) as balance_confirm_money from tab_balance_detail t ");
    SqlText filter(u"where t.balance_date between ");
    filter.date(DBDateTimeEditEh3->text()).add(u" and ").date(DBDateTimeEditEh4->text());
    // The accounts of the login's sites are held at the finance center, as on the detail tab:
    // with the login site as center too, no sum could ever be found.
    filter.add(u" and (t.center_name=").text(FinanceCenter).add(u" or t.site_name=").text(Login.site);
    filter.add(u") and t.bl_confirm=1");
    filter
        .add(
            u" and exists(select /*+index(b,TAB_SITE_U)*/ 1 from tab_site b where b.site_name=t.site_name and "
            u"b.SUPERIOR_SITE=")
        .text(Login.site)
        .add(u")");
    return workbench::StatisticsGrouped(*this, sql, filter, All);
}

void Tfrm_BalanceQuery2::Button2Click() {
    // Runs on every way out, so the first page of PageControl2 is in front even if the input was
    // refused.
    struct Finally {
        Tfrm_BalanceQuery2* f;
        ~Finally() {
            if (f->PageControl2->currentIndex() != 0) f->PageControl2->setCurrentIndex(0);
        }
    } finally{this};
    if (!workbench::StatisticsQueryReady(*this)) return;
    // The old result is closed and its index dropped before the new query, so a sort order set on
    // the previous sums does not carry over.
    cdsSum->close();
    cdsSum->setIndexName(QString());
    RunQuery(this, WorkPanel3, cdsSum, StatisticsQueryText());
}

void Tfrm_BalanceQuery2::DataView3DataViewGridDblClick() {
    // Only turns the page; the details themselves are loaded by TabSheet5Show.
    if (cdsSum->active() && !cdsSum->isEmpty()) PageControl2->setCurrentWidget(TabSheet5);
}

QString Tfrm_BalanceQuery2::SumDetailQueryText() const {
    // The test for 中转费 belongs to the join and not to the "where". Bookings of other types
    // therefore stay in the list with empty scan columns; as a "where" condition it would remove
    // them.
    SqlText sql(
        u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/t.*,a.DISPATCH_SITE,a.PIECE,a.WEIGHT,a.CLASS,a.GOODS_TYPE,"
        u"a.FAST_TYPE from tab_balance_detail t left join tab_scan_come a on t.bill_code=a.bill_code and "
        u"t.finance_date=a.scan_date and t.BALANCE_SITE=a.scan_site and t.BALANCE_TYPE='中转费' ");
    // SummaryFilter follows the joins directly, so it must bring its own "where" and can refer to
    // the joined tables only as t and a. Center, site and type come from the current row of the
    // sums, which is why cdsSum has to be open and not empty.
    sql.add(SummaryFilter)
        .add(u" and t.CENTER_NAME=")
        .text(cdsSum->asString(u"CENTER_NAME"_s))
        .add(u" and t.SITE_NAME=")
        .text(cdsSum->asString(u"SITE_NAME"_s))
        .add(u" and t.BALANCE_TYPE=")
        .text(cdsSum->asString(u"BALANCE_TYPE"_s));
    sql.add(
           u" and exists(select /*+index(b,TAB_SITE_U)*/ 1 from tab_site b where b.site_name=t.site_name and "
           u"b.SUPERIOR_SITE=")
        .text(Login.site)
        .add(u" )");
    return sql.add(u" order by t.CENTER_NAME,t.SITE_NAME,t.balance_date,t.balance_order");
}

void Tfrm_BalanceQuery2::TabSheet5Show() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    // The three values that identify a sum form the key, so returning to the page on the same row
    // does not query again.
    const QString key =
        cdsSum->asString(u"CENTER_NAME"_s) + cdsSum->asString(u"SITE_NAME"_s) + cdsSum->asString(u"BALANCE_TYPE"_s);
    if (key == SummaryDrillKey) return;
    // Stored only after success; a failed query leaves the old key, and the next visit tries
    // again.
    if (RunQuery(this, nullptr, cdsSumDetail, SumDetailQueryText())) SummaryDrillKey = key;
}
