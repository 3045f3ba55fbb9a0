#pragma once
// The detail page (明细查询) as the workbench and its variants build and run it alike. Each form
// keeps its own members under their design names (cdsDetail, cds_temp, PageControl3, DataView2,
// Login, ...); these pieces work on them by those names, so no form derives from another.

#include "uquerycolumns.h"
#include "uworkbenchparts.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_InputList.h"
#include "frame_Panel.h"
#include "frame_TypeTotals.h"
#include "ucommon.h"
#include "uformservices.h"
#include "udm_GlobalData.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace workbench {

// The detail list and its audit columns (cds_temp, the only one applied) open to changes of
// their rows only; the scans behind an audit-fee detail read-only.
template <class Form>
void NewDetailDataSets(Form& f) {
    f.cdsDetail = NewDataSet(&f, QStringLiteral("cdsDetail"));
    f.cdsDetail->setAllowedOperations(platform::Operation::Modify);
    f.cds_temp = NewDataSet(&f, QStringLiteral("cds_temp"));
    f.cds_temp->setAllowedOperations(platform::Operation::Modify);
    f.cdsAuditingDetail = NewDataSet(&f, QStringLiteral("cdsAuditingDetail"), true);
}

// cdsDetail's events, to the form's handlers of the same names.
template <class Form>
void HookDetailEvents(Form& f) {
    f.cdsDetail->afterOpen = [&f](platform::ClientDataSet&) { f.cdsDetailAfterOpen(); };
    f.cdsDetail->beforePost = [&f](platform::ClientDataSet&) { return f.cdsDetailBeforePost(); };
    f.cdsDetail->afterScroll = [&f](platform::ClientDataSet&) { f.cdsDetailAfterScroll(); };
}

// PageControl3 under TabSheet2's layout `page`: the detail list with its type totals, and the
// scans behind an audit-fee detail (TabSheet7), shown at once or (`scansHidden`) on the first
// drill-down.
template <class Form>
void BuildDetailPages(Form& f, QVBoxLayout* page, DetailGrid kind, int frozenCols, bool scansHidden = false) {
    f.PageControl3 = NewPageControl(f.TabSheet2, QStringLiteral("PageControl3"));
    page->addWidget(f.PageControl3, 1);
    f.TabSheet6 = NewPage(f.PageControl3, QStringLiteral("TabSheet6"), QStringLiteral("明细查询"));
    f.DataView2 = new TDataView(f.TabSheet6, QStringLiteral("DataView2"));
    f.DataView2->SetDataSet(f.cdsDetail);
    platform::DBGridEh* grid = f.DataView2->DataViewGrid;
    grid->setColumns(DetailColumns(kind));
    grid->setEditable(true);
    grid->setFrozenCols(frozenCols);
    grid->onGetCellParams = [&f](platform::DBGridCellParams& p) { f.DataView2DataViewGridGetCellParams(p); };
    QObject::connect(grid, &platform::DBGridEh::gridDblClick, &f, [&f] { f.DataView2DataViewGridDblClick(); });
    f.DataView2->DS->onStateChange = [](platform::DataSource&) {};  // the grid stays enabled while editing
    auto* detailPage = static_cast<QVBoxLayout*>(f.TabSheet6->layout());
    detailPage->addWidget(f.DataView2, 1);
    f.TypeTotals = new TTypeTotals(f.TabSheet6);
    detailPage->addWidget(f.TypeTotals);
    BindPage(&f, f.PageControl3, f.TabSheet6, f.DataView2, f.cdsDetail, f.Button1, f.Button4);
    std::tie(f.TabSheet7, f.DataView5) =
        NewDataViewPage(f.PageControl3, QStringLiteral("TabSheet7"), QStringLiteral("审核结算明细"),
                        QStringLiteral("DataView5"), f.cdsAuditingDetail);
    f.DataView5->DataViewGrid->setColumns(ScanColumns());
    f.DataView5->DataViewGrid->setFrozenCols(1);
    if (scansHidden) f.PageControl3->setTabVisible(1, false);
    BindPage(&f, f.PageControl3, f.TabSheet7, f.DataView5, f.cdsAuditingDetail, nullptr, nullptr);
}

// 查询's checks: a bill list when querying by bills, otherwise a 结算中心 and at most 31 days.
// False (the clerk told) when the query does not run; `inList` then holds the bills.
template <class Form>
bool DetailQueryReady(Form& f, bool byBill, QString& inList) {
    if (byBill && (inList = f.InputList1->BillList()).isEmpty()) return false;
    if (!byBill && f.DBLookupComboboxEh3->text().isEmpty()) {
        platform::MessageService::instance().warning(QStringLiteral("详细：\"结算中心\"必须选择！"), f.Caption());
        f.DBLookupComboboxEh3->setFocus();
        return false;
    }
    return byBill || !CheckDateRange(f.DBDateTimeEditEh1->text(), f.DBDateTimeEditEh2->text(), 31, true);
}

// The list and its audit columns (cds_temp) reopened on the form's statements; the audit buttons
// then work.
template <class Form>
void OpenDetailLists(Form& f, bool byBill, const QString& inList) {
    f.WorkPanel2->setFocus(Qt::OtherFocusReason);  // a look-up being typed commits
    f.cdsDetail->close();
    f.cdsDetail->setIndexName(QString());
    f.cdsDetail->setCommandText(byBill ? f.BillQueryText(inList, false) : f.DetailQueryText(false));
    f.cdsDetail->open();
    f.cds_temp->close();
    f.cds_temp->setCommandText(byBill ? f.BillQueryText(inList, true) : f.DetailQueryText(true));
    f.cds_temp->open();
    f.Button5->setEnabled(true);
    f.Button6->setEnabled(true);
}

// The login edits only its own side's audit columns (and the remark on the center's side).
template <class Form>
void EditOwnAuditColumns(Form& f, const QString& remarkField) {
    if (f.cdsDetail->controlsDisabled() || f.cdsDetail->isEmpty()) return;
    SetColumnsEditable(f.DataView2->DataViewGrid, {QStringLiteral("BL_CENTER"), remarkField},
                       f.cdsDetail->asString(QStringLiteral("CENTER_NAME")) == f.Login.site);
    SetColumnsEditable(f.DataView2->DataViewGrid, {QStringLiteral("BL_SITE")},
                       f.cdsDetail->asString(QStringLiteral("SITE_NAME")) == f.Login.site);
}

// The posted detail's marks into cds_temp, stamped with the batch's time while 审核全部 runs,
// else the server's now. False when the row is not one the login audits.
template <class Form>
bool CopyAuditMarks(Form& f, const QString& remarkField) {
    const QDateTime stamp = f.BatchAuditTime.isValid() ? f.BatchAuditTime : GetServerDateTime();
    return PostAuditColumns(*f.cdsDetail, *f.cds_temp, remarkField, f.Login.employeeName, stamp);
}

// 保存: the grid's edits stored, then only cds_temp applied.
template <class Form>
void SaveAuditMarks(Form& f) {
    if (!SaveChanges::Store(*f.cdsDetail, f.DataView2->DataViewGrid, &f)) return;
    if (SaveChanges::Save(*f.cds_temp, nullptr, &f, QString())) f.cdsDetail->mergeChangeLog();
}

// A double click on an audit-fee detail shows the arrival scans behind it (TabSheet7).
template <class Form>
void ShowAuditedScans(Form& f) {
    if (!f.cdsDetail->active() || f.cdsDetail->isEmpty()) return;
    const QString remark = f.cdsDetail->asString(QStringLiteral("REMARK"));
    if (!remark.startsWith(FeeAuditPrefix)) return;
    Guarded(&f, [&] {
        // The workbench hides the page until its first drill-down.
        if (!f.PageControl3->isTabVisible(1)) f.PageControl3->setTabVisible(1, true);
        f.PageControl3->setCurrentWidget(f.TabSheet7);
        const QString bill = f.cdsDetail->asString(QStringLiteral("BILL_CODE"));
        const QString site = f.cdsDetail->asString(QStringLiteral("SITE_NAME"));
        // One run gives every station the same listing code: the station tells them apart.
        if (bill == f.LastAuditedListing && site == f.LastAuditedSite) return;  // its scans are shown already
        const QString sql = AuditedScansSql(remark, site, bill);
        if (sql.isEmpty()) return;
        f.cdsAuditingDetail->close();
        f.cdsAuditingDetail->setCommandText(sql);
        f.cdsAuditingDetail->open();
        f.LastAuditedListing = bill;
        f.LastAuditedSite = site;
    });
}

// The two transfer forms (转入转出查询, 转入转出确认): their one page and the query panel as far as
// they build it alike; each places the boxes with its own captions.
struct TransferPanel {
    QVBoxLayout* page = nullptr;  // TabSheet2's
    QGridLayout* top = nullptr;   // Panel3's
    QGroupBox* dates = nullptr;
};

// The page, the bill list, the dates and the audit buttons (Button5, Button6).
template <class Form>
TransferPanel BuildTransferPanel(Form& f) {
    TransferPanel t;
    QVBoxLayout* form = NewFormLayout(&f);
    f.PageControl1 = NewPageControl(&f, QStringLiteral("PageControl1"));
    f.PageControl1->setTabBarAutoHide(true);  // the detail page alone, without its header
    form->addWidget(f.PageControl1);
    f.TabSheet2 = NewPage(f.PageControl1, QStringLiteral("TabSheet2"), QStringLiteral("明细查询"));
    t.page = static_cast<QVBoxLayout*>(f.TabSheet2->layout());
    t.top = new QGridLayout;
    std::tie(f.Panel3, f.WorkPanel2) = NewTopPanel(t.page, QStringLiteral("Panel3"), TopPanelStyle::Strip, t.top);
    f.InputList1 = NewControl<TInputList>(f.Panel3, QStringLiteral("InputList1"));
    std::tie(t.dates, f.DBDateTimeEditEh1, f.DBDateTimeEditEh2) =
        NewDateRangeBox(f.Panel3, QStringLiteral("GroupBox1"), QStringLiteral("查询日期范围(31天以内)"),
                        QStringLiteral("DBDateTimeEditEh1"), QStringLiteral("DBDateTimeEditEh2"));
    f.RadioButton1 = new QRadioButton(QStringLiteral("结算/上传日期"), t.dates);
    f.RadioButton2 = new QRadioButton(QStringLiteral("账单日期"), t.dates);
    f.RadioButton1->setChecked(true);
    static_cast<QHBoxLayout*>(t.dates->layout())->insertWidget(0, f.RadioButton2);
    static_cast<QHBoxLayout*>(t.dates->layout())->insertWidget(0, f.RadioButton1);
    f.Button5 = NewButton(f.Panel3, QStringLiteral("Button5"), QStringLiteral("审核全部"), Qt::NoFocus,
                          [&f] { f.Button5Click(); });
    f.Button6 = NewButton(f.Panel3, QStringLiteral("Button6"), QStringLiteral("审核取消"), Qt::NoFocus,
                          [&f] { f.Button6Click(); });
    return t;
}

// The hidden 查询 and 保存 buttons and the panel's boxes, created (not yet placed).
template <class Form>
void BuildTransferBoxes(Form& f) {
    f.Button1 = NewButton(
        f.Panel3, QStringLiteral("Button1"), QStringLiteral("查询"), Qt::NoFocus, [&f] { f.Button1Click(); }, true);
    f.Button4 = NewButton(
        f.Panel3, QStringLiteral("Button4"), QStringLiteral("保存"), Qt::NoFocus, [&f] { f.Button4Click(); }, true);
    f.DBLookupComboboxEh3 = SiteBox(f.Panel3, "DBLookupComboboxEh3");
    f.DBLookupComboboxEh1 = SiteBox(f.Panel3, "DBLookupComboboxEh1");
    f.DBLookupComboboxEh2 = SiteBox(f.Panel3, "DBLookupComboboxEh2");
    f.DBLookupComboboxEh9 = SiteBox(f.Panel3, "DBLookupComboboxEh9");
    f.cbbSumNameDetail = NewControl<platform::DBComboBoxEh>(f.Panel3, QStringLiteral("cbbSumNameDetail"));
    f.DBComboBoxEh1 = NewControl<platform::DBComboBoxEh>(f.Panel3, QStringLiteral("DBComboBoxEh1"));
    f.dbcb_Confirm = NewChoices<platform::DBComboBoxEh>(f.Panel3, QStringLiteral("dbcb_Confirm"), ConfirmChoices());
}

// Today in the dates, and the look-up lists of the panel's site boxes.
template <class Form>
void OpenTransferLookups(Form& f) {
    ShowWholeDay(f.DBDateTimeEditEh1, f.DBDateTimeEditEh2, QDate::currentDate());
    RunQuery(&f, nullptr, f.cdsSiteCenter, SiteCentersSql(f.Login.site));
    RunQuery(&f, nullptr, f.cdsFinaceCenter, FinanceCentersSql(f.Login.site));
    f.DBLookupComboboxEh1->setListSource(dm_GlobalData->loginSiteOwner);
    f.DBLookupComboboxEh9->setListSource(f.cdsSiteCenter);
    f.DBLookupComboboxEh3->setListSource(f.cdsFinaceCenter);
    f.DBLookupComboboxEh2->setListSource(dm_GlobalData->AllSite);
}

// The statistics page (统计数据) of the workbench and of 分拨中心结算查询: the panel up to the dates,
// then (after the form's own site boxes) its boxes, the sums and the details of one sum.
struct StatisticsPanel {
    QVBoxLayout* page = nullptr;  // TabSheet3's
    QGridLayout* top = nullptr;
    QFrame* panel = nullptr;  // Panel4
    QGroupBox* dates = nullptr;
};

template <class Form>
StatisticsPanel BuildStatisticsPanel(Form& f, const QString& datesTitle) {
    StatisticsPanel t;
    f.TabSheet3 = NewPage(f.PageControl1, QStringLiteral("TabSheet3"), QStringLiteral("统计数据"));
    t.page = static_cast<QVBoxLayout*>(f.TabSheet3->layout());
    t.top = new QGridLayout;
    std::tie(t.panel, f.WorkPanel3) = NewTopPanel(t.page, QStringLiteral("Panel4"), TopPanelStyle::Strip, t.top);
    std::tie(t.dates, f.DBDateTimeEditEh3, f.DBDateTimeEditEh4) =
        NewDateRangeBox(t.panel, QStringLiteral("GroupBox2"), datesTitle, QStringLiteral("DBDateTimeEditEh3"),
                        QStringLiteral("DBDateTimeEditEh4"));
    return t;
}

// `dateTitle`: the caption of the details' second date column.
template <class Form>
void BuildStatisticsPages(Form& f, const StatisticsPanel& t, const QString& all, const QString& dateTitle) {
    using querycolumns::col;
    using querycolumns::Money;
    using querycolumns::summed;
    f.cbbSumName = NewControl<platform::DBComboBoxEh>(t.panel, QStringLiteral("cbbSumName"));
    f.DBComboBoxEh3 = NewControl<platform::DBComboBoxEh>(t.panel, QStringLiteral("DBComboBoxEh3"));
    f.DBComboBoxEh4 = NewChoices<platform::DBComboBoxEh>(t.panel, QStringLiteral("DBComboBoxEh4"),
                                                         {all, QStringLiteral("系统"), QStringLiteral("用户")});
    QObject::connect(f.cbbSumName, &QComboBox::currentIndexChanged, &f, [&f] { f.cbbSumNameChange(); });
    f.Button2 = NewButton(
        t.panel, QStringLiteral("Button2"), QStringLiteral("查询"), Qt::NoFocus, [&f] { f.Button2Click(); }, true);
    QGridLayout* top = t.top;
    top->addWidget(t.dates, 0, 0, 2, 1);
    AddCaptioned(top, 0, 1, QStringLiteral("结算中心"), f.DBLookupComboboxEh4);
    AddCaptioned(top, 1, 1, QStringLiteral("开户网点"), f.DBLookupComboboxEh5);
    AddCaptioned(top, 0, 3, QStringLiteral("结算类型大类"), f.cbbSumName);
    AddCaptioned(top, 1, 3, QStringLiteral("结算类型"), f.DBComboBoxEh3);
    AddCaptioned(top, 0, 5, QStringLiteral("转帐网点"), f.DBLookupComboboxEh6);
    AddCaptioned(top, 1, 5, QStringLiteral("来源"), f.DBComboBoxEh4);
    top->setColumnStretch(7, 1);
    f.PageControl2 = NewPageControl(f.TabSheet3, QStringLiteral("PageControl2"));
    t.page->addWidget(f.PageControl2, 1);
    std::tie(f.TabSheet4, f.DataView3) = NewDataViewPage(
        f.PageControl2, QStringLiteral("TabSheet4"), QStringLiteral("汇总数据"), QStringLiteral("DataView3"), f.cdsSum);
    f.DataView3->DataViewGrid->setColumns(
        {col("CENTER_NAME", "结算中心", 110), col("SITE_NAME", "开户网点", 110), col("BALANCE_TYPE", "结算类型", 110),
         summed(col("BALANCE_CONFIRM_MONEY", "结算金额", 110).format(Money), "总金额", Money)});
    QObject::connect(f.DataView3->DataViewGrid, &platform::DBGridEh::gridDblClick, &f,
                     [&f] { f.DataView3DataViewGridDblClick(); });
    std::tie(f.TabSheet5, f.DataView4) =
        NewDataViewPage(f.PageControl2, QStringLiteral("TabSheet5"), QStringLiteral("明细数据"),
                        QStringLiteral("DataView4"), f.cdsSumDetail);
    f.DataView4->DataViewGrid->setColumns(SumDetailColumns(false, dateTitle));
    f.DataView4->DataViewGrid->setFrozenCols(3);
    BindPage(&f, f.PageControl2, f.TabSheet4, f.DataView3, f.cdsSum, f.Button2, nullptr);
    BindPage(&f, f.PageControl2, f.TabSheet5, f.DataView4, f.cdsSumDetail, f.Button2, nullptr);
    QObject::connect(f.PageControl2, &QTabWidget::currentChanged, &f, [&f](int index) {
        if (index == 1) f.TabSheet5Show();
    });
}

// 统计数据's conditions from 结算中心 on (the form writes the dates and its own rows' scope),
// then its grouping: the sums by center, site and type.
template <class Form>
QString StatisticsGrouped(Form& f, SqlText& sql, SqlText& filter, const QString& all) {
    filter.add(u" and t.center_name=").text(f.DBLookupComboboxEh4->text());
    filter.when(!f.DBLookupComboboxEh5->text().isEmpty(),
                [&](SqlText& s) { s.add(u" and t.site_name=").text(f.DBLookupComboboxEh5->text()); });
    if (f.DBComboBoxEh3->text() != all) {
        filter.add(u" and t.balance_type=").text(f.DBComboBoxEh3->text());
    } else if (f.cbbSumName->text() != all && f.DBComboBoxEh3->count() > 1) {
        AddTypeList(filter, f.DBComboBoxEh3);
    }
    filter.when(f.DBComboBoxEh4->text() != all,
                [&](SqlText& s) { s.add(u" and t.source_type=").text(f.DBComboBoxEh4->text()); });
    filter.when(!f.DBLookupComboboxEh6->text().isEmpty(),
                [&](SqlText& s) { s.add(u" and nvl(t.relative_site,'*')=").text(f.DBLookupComboboxEh6->text()); });
    f.SummaryFilter = filter;
    return sql.add(filter).add(
        u" group by t.CENTER_NAME,t.SITE_NAME,t.balance_type order by t.CENTER_NAME,t.SITE_NAME,t.balance_type");
}

// 统计数据's 查询 checks: a 结算中心 and at most 31 days.
template <class Form>
bool StatisticsQueryReady(Form& f) {
    if (f.DBLookupComboboxEh4->text().isEmpty()) {
        platform::MessageService::instance().warning(QStringLiteral("详细：\"结算中心\"必须选择！"), f.Caption());
        f.DBLookupComboboxEh4->setFocus();
        return false;
    }
    return !CheckDateRange(f.DBDateTimeEditEh3->text(), f.DBDateTimeEditEh4->text(), 31, true);
}

}  // namespace workbench
