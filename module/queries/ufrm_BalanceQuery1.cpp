/*
 * Builds the bill of one center's accounts and lists the details behind its fee cells. QueryText
 * nests four selects, from sums per site up to the amounts received and owed, and keeps the
 * center, the date choice and the filter it used. DrillText works from these stored values, so the
 * details follow the bill on screen and not boxes changed since. A double click on a fee cell just
 * turns the page, and the page change starts the detail query. DrillKey names the details last
 * loaded and is cleared whenever a new bill opens.
 */
#include "ufrm_BalanceQuery1.h"

#include "ubillcommon.h"
#include "uquerycolumns.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

using namespace querycolumns;
using platform::ClientDataSet;
using platform::DBGridColumn;
using platform::DBGridFooter;
using namespace Qt::StringLiterals;

namespace {

DBGridColumn money(const char* field, const char* title) {
    return summed(col(field, title).format(Money), "总金额", Money);
}

// The fee columns and the type condition of their details, appended after the site.
const std::pair<const char16_t*, const char16_t*> kDrill[] = {
    {u"trans_fee", u" and substr(t.balance_type,1,3)='中转费' "},
    {u"disp_fee", u" and substr(t.balance_type,1,3)='派件费' "},
    {u"rec_disp_fee", u" and substr(t.balance_type,1,5)='应收派件费' "},
    {u"month_fee", u" and t.balance_type='包月费' "},
    {u"month_out_fee", u" and t.balance_type='包月超重费' "},
    {u"loadometer_fee", u" and t.balance_type='地磅费' "},
    {u"other_fee",
     u" and substr(t.balance_type,1,3)<>'中转费'  and substr(t.balance_type,1,3)<>'派件费' and "
     u"substr(t.balance_type,1,5)<>'应收派件费'  and t.balance_type<>'包月费' and t.balance_type<>'包月超重费'  and "
     u"t.balance_type<>'地磅费' and t.balance_type<>'中心代存款'  and t.balance_type<>'应收货款' and "
     u"t.balance_type<>'应付货款' "},
    {u"deposit_fee", u" and t.balance_type='中心代存款' "},
    {u"fee1", u" and t.balance_type='应收货款' "},
    {u"fee2", u" and t.balance_type='应付货款' "},
    {u"sum_fee", u""},
};

// Grid field names come in mixed case, such as TRANS_FEE and fee1, hence the comparison without
// case. An empty result, as for sum_fee, means details of every type, while null means the column
// has no details. Callers must test for null and not for empty, or the total would lose its
// drill-down.
const char16_t* TypeCondition(const QString& field) {
    for (const auto& [name, condition] : kDrill)
        if (field.compare(QStringView(name), Qt::CaseInsensitive) == 0) return condition;
    return nullptr;
}

}  // namespace

Tfrm_BalanceQuery1::Tfrm_BalanceQuery1(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_BalanceQuery1"_s);
    SetCaption(FormCaption);
    cdsSum = NewDataSet(this, u"cdsSum"_s, true);
    cds = NewDataSet(this, u"cds"_s, true);

    QVBoxLayout* form = NewFormLayout(this);
    auto* top = new QGridLayout;
    QFrame* panel = nullptr;
    std::tie(panel, WorkPanel1) = NewTopPanel(form, u"Panel1"_s, TopPanelStyle::Strip, top);
    QGroupBox* dates = nullptr;
    std::tie(dates, DBDateTimeEditEh3, DBDateTimeEditEh4) =
        NewDateRangeBox(panel, u"GroupBox1"_s, u"日期范围(3天以内)"_s, u"DBDateTimeEditEh3"_s, u"DBDateTimeEditEh4"_s);
    rb2 = new QRadioButton(u"结算/上传日期"_s, dates);
    rb2->setObjectName(u"rb2"_s);
    rb1 = new QRadioButton(u"账单日期"_s, dates);
    rb1->setObjectName(u"rb1"_s);
    rb2->setChecked(true);
    // Both buttons go in at position 0, so the later one ends up first: rb2, rb1, then the date
    // boxes. The cast relies on NewDateRangeBox using a QHBoxLayout.
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, rb1);
    static_cast<QHBoxLayout*>(dates->layout())->insertWidget(0, rb2);
    auto site = [panel](const char* name) { return bills::BillSiteBox(panel, name); };
    DBLookupComboboxEh4 = site("DBLookupComboboxEh4");
    DBLookupComboboxEh5 = site("DBLookupComboboxEh5");
    DBComboBoxEh4 = NewControl<platform::DBComboBoxEh>(panel, u"DBComboBoxEh4"_s);
    DBComboBoxEh4->setMaxVisibleItems(20);
    Button1 = NewButton(
        panel, u"Button1"_s, u"查询"_s, Qt::NoFocus, [this] { Button1Click(); }, true);
    top->addWidget(dates, 0, 0, 2, 1);
    AddCaptioned(top, 0, 1, u"结算中心"_s, DBLookupComboboxEh4);
    AddCaptioned(top, 1, 1, u"开户站点"_s, DBLookupComboboxEh5);
    AddCaptioned(top, 0, 3, u"片区名称"_s, DBComboBoxEh4);
    top->setColumnStretch(5, 1);

    PageControl1 = NewPageControl(this, u"PageControl1"_s);
    form->addWidget(PageControl1, 1);
    std::tie(TabSheet1, DataView1) =
        NewDataViewPage(PageControl1, u"TabSheet1"_s, u"汇总数据"_s, u"DataView1"_s, cdsSum);
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    // SelectedField hands these field names to TypeCondition, so a column drills down only if
    // kDrill has its name. The site, balance, warning amount, rec_fee, real_rec_fee and owe_fee
    // are not in kDrill, and a double click on them opens the deposit.
    grid->setColumns({col("SITE_NAME", "站点", 110), money("CONFIRM_MONEY", "当前余额"),
                      col("WATCH_MONEY", "警戒金额")
                          .format(Money)
                          .withFooters({DBGridFooter::staticText(u"平均金额"_s), DBGridFooter::average(Money)}),
                      money("TRANS_FEE", "中转费"), money("DISP_FEE", "派件费"), money("REC_DISP_FEE", "应收派件费"),
                      money("MONTH_FEE", "包月费"), money("MONTH_OUT_FEE", "包月超重费"),
                      money("LOADOMETER_FEE", "地磅费"), money("OTHER_FEE", "其它费"),
                      money("DEPOSIT_FEE", "中心代存款"), money("fee1", "应收货款"), money("fee2", "应付货款"),
                      money("rec_fee", "本期应收"), money("real_rec_fee", "本期实收"), money("owe_fee", "累积欠款"),
                      money("SUM_FEE", "小计")});
    grid->setFrozenCols(3);
    grid->onGetCellParams = [this](platform::DBGridCellParams& p) { DataView1DataViewGridGetCellParams(p); };
    connect(grid, &platform::DBGridEh::gridDblClick, this, [this] { DataView1DataViewGridDblClick(); });
    bills::AddExportAction(DataView1, FormCaption);
    bills::PrepareBillPrint(DataView1);
    std::tie(TabSheet2, DataView4) = NewDataViewPage(PageControl1, u"TabSheet2"_s, u"明细数据"_s, u"DataView4"_s, cds);
    DataView4->DataViewGrid->setColumns(bills::DetailColumns(bills::DetailGrid::Fixed));
    DataView4->DataViewGrid->setFrozenCols(3);
    BindPage(this, PageControl1, TabSheet1, DataView1, cdsSum, Button1, nullptr);
    BindPage(this, PageControl1, TabSheet2, DataView4, cds, Button1, nullptr);
    // Index 1 is TabSheet2, the second page added above. A click on the tab and a double click in
    // the grid both arrive through this signal.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1) TabSheet2Show();
    });
    // The key holds the site and the column but not the filter. Without this reset, a new bill for
    // other dates could match the old key and leave the previous details standing.
    cdsSum->afterOpen = [this](ClientDataSet&) { DrillKey.clear(); };
    InitializeForm();
    // Comes last because it writes into the boxes built above.
    FormCreate();
}

Tfrm_BalanceQuery1::~Tfrm_BalanceQuery1() {
    // The handler captures this and writes DrillKey, so it must not outlive the form's members.
    cdsSum->afterOpen = nullptr;
}

void Tfrm_BalanceQuery1::FormCreate() {
    // Read first, because KeepsAccounts and the preset at the end of this method need it.
    LoginSite = GetGlobalValue(u"site"_s);
    const QString financeCenter = GetGlobalValue(u"FinanceCenter"_s);
    const QDate today = QDate::currentDate();
    // The default span is one day that turns at 18:00. Opened on the 10th, the form proposes the
    // 9th at 18:00:00 to the 10th at 17:59:59, so the spans of successive days do not overlap.
    DBDateTimeEditEh3->setText(today.addDays(-1).toString(u"yyyy-MM-dd"_s) + u" 18:00:00"_s);
    DBDateTimeEditEh4->setText(today.toString(u"yyyy-MM-dd"_s) + u" 17:59:59"_s);
    GuardedQuiet(this, [&] {
        const QStringList areas = DistinctValues(*GetGlobalDataSet(u"area"_s), u"AREA_NAME"_s, bills::All);
        DBComboBoxEh4->setItems(areas);
        // Items and keys are the same names, so the text of the box is the area name that
        // QueryText compares.
        DBComboBoxEh4->setKeyItems(areas);
        DBComboBoxEh4->setItemIndex(0);
    });
    const bool isCenter = bills::KeepsAccounts(this, LoginSite);
    DBLookupComboboxEh4->setListSource(dm_GlobalData->AllSite);
    DBLookupComboboxEh5->setListSource(dm_GlobalData->AllSite);
    bills::PresetCenterAndSite(DBLookupComboboxEh4, DBLookupComboboxEh5, LoginSite, financeCenter, isCenter);
}

QString Tfrm_BalanceQuery1::Center() const {
    // For user types other than 2 the box does not decide the center of the bill, but QueryText
    // still adds its text as a condition on the booked details.
    return GetGlobalValue(u"userType"_s) == u"2"_s ? DBLookupComboboxEh4->text() : LoginSite;
}

QString Tfrm_BalanceQuery1::QueryText() {
    // Center, date choice and filter are stored while the statement is built, before it runs.
    // Button1Click has closed cdsSum by then, so the drill-down, which needs an open summary,
    // cannot pair old rows with the new filter.
    const QString C = Center();
    BillCenter = C;
    BillDate = !rb2->isChecked();
    // The hint must change together with the date column. It steers the access path and does not
    // alter which rows are found.
    const QString hint = BillDate ? u"/*+index(t,TAB_BALANCE_DETAIL_I3)*/"_s : u"/*+index(t,TAB_BALANCE_DETAIL_I2)*/"_s;
    const QString dateColumn = BillDate ? u"t.operata_date"_s : u"t.BALANCE_DATE"_s;
    const QString box = DBLookupComboboxEh4->text(), site = DBLookupComboboxEh5->text();
    const QString area = DBComboBoxEh4->text().trimmed();
    // The placeholders of the statement are filled as pieces, so a "%" in a name stays a "%".
    SqlText filter(u"where ");
    // A booking counts if the center holds the account or is itself the account's site. The text
    // brings its own "where", so DrillText can continue it with "and".
    filter.add(dateColumn)
        .add(u" between ")
        .date(DBDateTimeEditEh3->text())
        .add(u" and ")
        .date(DBDateTimeEditEh4->text())
        .add(u" and (t.center_name=")
        .text(C)
        .add(u" or t.site_name=")
        .text(C)
        .add(u") and t.bl_confirm=1")
        .when(!box.isEmpty(), [&](SqlText& s) { s.add(u" and t.center_name=").text(box); })
        .when(!site.isEmpty(), [&](SqlText& s) { s.add(u" and t.site_name=").text(site); });
    BillFilter = filter;
    // The prefix lengths keep similar types apart: the first three characters of 应收派件费 are 应收派, so
    // it is not summed as 派件费. Types that match no case still enter sum_fee, which lets the next
    // level work out the rest.
    SqlText sums(u"select ");
    sums.add(hint)
        .add(
            u" t.site_name,sum(case substr(t.balance_type,1,3) when '中转费' then t.BALANCE_CONFIRM_MONEY else 0 end) "
            u"as trans_fee,sum(case substr(t.balance_type,1,3) when '派件费' then t.BALANCE_CONFIRM_MONEY else 0 end) "
            u"as disp_fee,sum(case substr(t.balance_type,1,5) when '应收派件费' then t.BALANCE_CONFIRM_MONEY else 0 "
            u"end) as rec_disp_fee,sum(case t.balance_type when '包月费' then t.BALANCE_CONFIRM_MONEY else 0 end) as "
            u"month_fee,sum(case t.balance_type when '包月超重费' then t.BALANCE_CONFIRM_MONEY else 0 end) as "
            u"month_out_fee,sum(case t.balance_type when '地磅费' then t.BALANCE_CONFIRM_MONEY else 0 end) as "
            u"loadometer_fee,sum(case t.balance_type when '中心代存款' then t.BALANCE_CONFIRM_MONEY else 0 end) as "
            u"deposit_fee,sum(case t.balance_type when '应收货款' then t.BALANCE_CONFIRM_MONEY else 0 end) as "
            u"fee1,sum(case t.balance_type when '应付货款' then t.BALANCE_CONFIRM_MONEY else 0 end) as "
            u"fee2,sum(t.balance_confirm_money) as sum_fee from tab_balance_detail t ")
        .add(filter)
        .add(u" group by t.SITE_NAME");
    // other_fee is what the nine named sums leave of the total: with a total of 100, 60 of 中转费 and
    // 30 of 派件费, it is 10. A new fee column must be subtracted here and excluded in the other_fee
    // entry of kDrill, or the cell and its details would disagree.
    SqlText other(
        u"select t.*,(nvl(t.sum_fee,0)-nvl(t.trans_fee,0)-nvl(t.disp_fee,0)-nvl(t.rec_disp_fee,0)-nvl(t.month_fee,0)-"
        u"nvl(t.month_out_fee,0)-nvl(t.loadometer_fee,0)-nvl(t.deposit_fee,0)-nvl(t.fee1,0)-nvl(t.fee2,0)) as "
        u"other_fee from (");
    other.add(sums).add(u") t");
    // The left join starts from the accounts, so one without bookings in the period still appears,
    // with its fees set to 0 by nvl. rec_fee leaves out deposit_fee, fee1 and fee2, which is why
    // it can differ from sum_fee.
    SqlText accounts(
        u"select a.site_name,a.BL_OPEN,a.CONFIRM_MONEY,a.WATCH_MONEY,nvl(b.trans_fee,0) as trans_fee,nvl(b.disp_fee,0) "
        u"as disp_fee,nvl(b.rec_disp_fee,0) as rec_disp_fee,nvl(b.month_fee,0) as month_fee,nvl(b.month_out_fee,0) as "
        u"month_out_fee,nvl(b.loadometer_fee,0) as loadometer_fee,nvl(b.deposit_fee,0) as deposit_fee,nvl(b.fee1,0) as "
        u"fee1,nvl(b.fee2,0) as fee2,nvl(b.other_fee,0) as other_fee,nvl(b.sum_fee,0) as "
        u"sum_fee,(nvl(b.trans_fee,0)+nvl(b.disp_fee,0)+nvl(b.rec_disp_fee,0)+nvl(b.month_fee,0)+nvl(b.month_out_fee,"
        u"0)+nvl(b.loadometer_fee,0)+nvl(b.other_fee,0)) as rec_fee from tab_balance_account a left join (");
    accounts.add(other)
        .add(u") b on a.site_name=b.site_name where a.center_name=")
        .text(C)
        .add(u" and a.bl_open=1")
        .when(area != bills::All && !area.isEmpty(), [&](SqlText& s) {
            s.add(
                 u" and exists(select /*+index(d,TAB_SITE_U)*/1 from tab_site d where d.site_name=a.site_name and "
                 u"d.area_name=")
                .text(area)
                .add(u")");
        });
    // At or above the warning amount the whole receivable counts as received and nothing is owed.
    // Below it, only the part of balance plus receivable that exceeds the warning amount counts.
    // Balance 80, warning 100 and receivable 50 give 130-100=30; a receivable of 10 gives 90,
    // which stays below 100, so 0. owe_fee is 80-100=-20 in both cases, so a debt is negative.
    SqlText sql(
        u"select a.*,(case when a.CONFIRM_MONEY>=a.WATCH_MONEY then abs(a.rec_fee) else (case when "
        u"(a.CONFIRM_MONEY+abs(a.rec_fee))>a.WATCH_MONEY then (a.CONFIRM_MONEY+abs(a.rec_fee))-a.WATCH_MONEY else 0 "
        u"end) end) as real_rec_fee,(case when a.CONFIRM_MONEY>=a.WATCH_MONEY then 0 else "
        u"a.CONFIRM_MONEY-a.WATCH_MONEY end) as owe_fee from (");
    return sql.add(accounts).add(u") a order by a.site_name");
}

void Tfrm_BalanceQuery1::Button1Click() {
    // The destructor runs on every way out, also after refused input, so the summary page always
    // comes to the front.
    struct Finally {
        Tfrm_BalanceQuery1* f;
        ~Finally() { f->PageControl1->setCurrentWidget(f->TabSheet1); }
    } finally{this};
    if (DBLookupComboboxEh4->text().isEmpty()) {
        platform::MessageService::instance().warning(u"详细：\"结算中心\"必须选择！"_s, Caption());
        DBLookupComboboxEh4->setFocus();
        return;
    }
    // A true result stops the query; the range may span 3 days.
    if (CheckDateRange(DBDateTimeEditEh3->text(), DBDateTimeEditEh4->text(), 3, true)) return;
    cdsSum->close();
    // The header is written only after a successful query.
    if (RunQuery(this, WorkPanel1, cdsSum, QueryText()))
        bills::SetBillHeader(DataView1, BillCenter, DBDateTimeEditEh3->text(), DBDateTimeEditEh4->text(),
                             DBLookupComboboxEh5->text(), u"rec_fee"_s, u"real_rec_fee"_s, u"owe_fee"_s);
}

QString Tfrm_BalanceQuery1::SelectedField() const {
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    const int column = grid->currentIndex().column();
    // Without a current cell the column is -1; the empty name returned then has no entry in
    // kDrill.
    if (column < 0 || column >= grid->columnCountDesigned()) return QString();
    return grid->column(column).fieldName;
}

QString Tfrm_BalanceQuery1::DrillText(const QString& field) const {
    const char16_t* condition = TypeCondition(field);
    if (!condition) return QString();
    // Narrows the stored filter to the site of the current summary row and the types of the given
    // column. For sum_fee the last condition is empty, so all types of the site are listed.
    SqlText sql(u"select ");
    sql.add(BillDate ? u"/*+index(t,TAB_BALANCE_DETAIL_I3)*/"_s : u"/*+index(t,TAB_BALANCE_DETAIL_I2)*/"_s)
        .add(u"t.* from tab_balance_detail t ")
        .add(BillFilter)
        .add(u" and t.CENTER_NAME=")
        .text(BillCenter)
        .add(u" and t.SITE_NAME=")
        .text(cdsSum->asString(u"SITE_NAME"_s))
        .add(QStringView(condition))
        .add(u" order by t.CENTER_NAME,t.SITE_NAME,t.balance_date,t.balance_order");
    return sql;
}

void Tfrm_BalanceQuery1::TabSheet2Show() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    const QString field = SelectedField();
    const QString sql = DrillText(field);
    if (sql.isEmpty()) return;
    // Coming back to the page with the same cell selected finds the same key and keeps the loaded
    // rows.
    const QString key = cdsSum->asString(u"SITE_NAME"_s) + field.toLower();
    if (key == DrillKey) return;
    // The key is kept only on success, so a failed query is tried again on the next visit.
    if (RunQuery(this, nullptr, cds, sql)) DrillKey = key;
}

void Tfrm_BalanceQuery1::DataView1DataViewGridGetCellParams(platform::DBGridCellParams& p) {
    // owe_fee is 0 at or above the warning amount and negative below it. An account standing
    // exactly at the amount therefore stays unmarked.
    if (p.value(u"owe_fee"_s).toDouble() != 0) p.background = Qt::red;
}

void Tfrm_BalanceQuery1::DataView1DataViewGridDblClick() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    if (TypeCondition(SelectedField())) {
        PageControl1->setCurrentWidget(TabSheet2);
        return;
    }
    bills::OpenCenterDeposit(this, *cdsSum, u"site_name"_s, u"CONFIRM_MONEY"_s, u"WATCH_MONEY"_s);
}
