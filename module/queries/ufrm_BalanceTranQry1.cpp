/*
 * Builds a query form for transfers booked by sites whose superior finance center is the login
 * site, and lets that center confirm them. Button1Click checks MayConfirm, opens the lists through
 * the shared workbench helpers and then enables Button7. Button7Click marks the unconfirmed rows
 * of cdsDetail one by one, cdsDetailBeforePost carries marks and confirmation over to cds_temp,
 * and Button4Click starts the save. The transfer types and the finance center are fixed, so the
 * query texts take them from a constant and from Login instead of the boxes.
 */
#include "ufrm_BalanceTranQry1.h"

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
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

using platform::ClientDataSet;
using namespace Qt::StringLiterals;

Tfrm_BalanceTranQry1::Tfrm_BalanceTranQry1(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_BalanceTranQry1"_s);
    SetCaption(FormCaption);
    workbench::NewDetailDataSets(*this);
    cdsSiteCenter = NewDataSet(this, u"cdsSiteCenter"_s, true);
    cdsFinaceCenter = NewDataSet(this, u"cdsFinaceCenter"_s, true);
    buildLayout();
    workbench::HookDetailEvents(*this);
    InitializeForm();
    FormCreate();
}

Tfrm_BalanceTranQry1::~Tfrm_BalanceTranQry1() {
    UnhookHandlers(cdsDetail, DataView2);
}

void Tfrm_BalanceTranQry1::buildLayout() {
    const auto [page, top, dates] = workbench::BuildTransferPanel(*this);
    // Needs Panel3 as its parent, so it can only be made after BuildTransferPanel.
    Button7 = NewButton(Panel3, u"Button7"_s, u"确认全部"_s, Qt::NoFocus, [this] { Button7Click(); });
    workbench::BuildTransferBoxes(*this);
    // Neither query text here reads this box, so it is hidden and gets no place in the grid.
    DBLookupComboboxEh2->hide();
    top->addWidget(InputList1, 0, 0, 3, 1);
    top->addWidget(dates, 0, 1, 1, 2);
    top->addWidget(Button5, 1, 1);
    top->addWidget(Button6, 1, 2);
    top->addWidget(Button7, 2, 1);
    const std::tuple<int, int, const char16_t*, QWidget*> captioned[] = {
        {0, 3, u"结算中心", DBLookupComboboxEh3},  {1, 3, u"来源网点", DBLookupComboboxEh1},
        {0, 5, u"结算类型大类", cbbSumNameDetail}, {1, 5, u"结算类型", DBComboBoxEh1},
        {0, 7, u"所属中心", DBLookupComboboxEh9},  {2, 3, u"确认状态", dbcb_Confirm}};
    for (const auto& [row, column, caption, control] : captioned)
        AddCaptioned(top, row, column, QString::fromUtf16(caption), control);
    top->setColumnStretch(9, 1);
    workbench::BuildDetailPages(*this, page, workbench::DetailGrid::Transfer, 2);
}

void Tfrm_BalanceTranQry1::FormCreate() {
    Login = LoginContext::Read();
    SuperiorFinanceCenter =
        workbench::SuperiorFinanceCenterOf(Login.site, Login.superiorFinanceCenter, Login.superiorSite);
    // Always every transfer type: the two boxes stay at "全部".
    cbbSumNameDetail->setItems(workbench::TransferCategories());
    cbbSumNameDetail->setKeyItems(cbbSumNameDetail->items());
    cbbSumNameDetail->setItemIndex(0);
    // No handler refills the types when the category changes in this form, so the single entry is
    // set by hand.
    DBComboBoxEh1->setItems({u"全部"_s});
    DBComboBoxEh1->setKeyItems({u"全部"_s});
    DBComboBoxEh1->setItemIndex(0);
    cbbSumNameDetail->setEnabled(false);
    DBComboBoxEh1->setEnabled(false);
    workbench::OpenTransferLookups(*this);
    DBLookupComboboxEh3->setText(Login.site);
    // DetailQueryText filters by Login.site and not by this box; an editable box could show a
    // center other than the one queried.
    DBLookupComboboxEh3->setReadOnly(true);
    // Levels 1 and 2 start without a site and so see all booking sites under them; other levels
    // start with their own site.
    if (Login.siteLevel != 1 && Login.siteLevel != 2) DBLookupComboboxEh1->setText(Login.site);
    if (Login.userType != u"2"_s && !Login.siteType.contains(u"中心"_s) && !Login.siteType.contains(u"一级"_s))
        DBLookupComboboxEh1->setEnabled(false);
    Button5->setEnabled(false);
    Button6->setEnabled(false);
    // Stays off until Button1Click has opened a listing.
    Button7->setEnabled(false);
    PageControl1->setCurrentWidget(TabSheet2);
}

namespace {

// Transfers booked by a site whose superior finance center is the login site; `close` ends the
// sub-select.
void AddBookedUnder(SqlText& sql, const QString& loginSite, QStringView close) {
    // Tests the booking site, t.BALANCE_SITE, against tab_site. If site S has L as its superior
    // finance center, a login at L sees the transfers booked by S. With exists, a transfer is
    // never repeated, however many site rows match.
    sql.add(
           u" and exists(select /*+index(c,TAB_SITE_U)*/ 1 from tab_site c where c.site_name = t.BALANCE_SITE and "
           u"c.SUPERIOR_FINANCE_CENTER = ")
        .text(loginSite)
        .add(close);
}

// Starts with "and", so it can only be added after a first condition. Both query texts use it,
// which keeps the date search and the bill search to the same four types.
const QString TransferTypes = u" and t.BALANCE_TYPE in ('转出','转入','中心转出','中心转入') "_s;

}  // namespace

QString Tfrm_BalanceTranQry1::DetailQueryText(bool audit) const {
    // 结算中心 always holds the login site and adds no condition.
    SqlText sql(workbench::TransferDateHead(RadioButton2->isChecked(), audit));
    // Continues the date expression at the end of the head, so nothing may be added in between.
    sql.add(u"between ").date(DBDateTimeEditEh1->text()).add(u" and ").date(DBDateTimeEditEh2->text()).add(u" ");
    AddBookedUnder(sql, Login.site, u" )");
    // 来源网点 is matched with the booking site, not with t.site_name.
    sql.when(!DBLookupComboboxEh1->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and t.BALANCE_SITE=").text(DBLookupComboboxEh1->text()); });
    workbench::AddConfirmCondition(sql, dbcb_Confirm->currentIndex(), true);
    // Matches the direct superior only: with A entered, a booking site under A passes, but a site
    // one level further down does not. The alias c can be used again because it is local to each
    // sub-select.
    sql.when(!DBLookupComboboxEh9->text().isEmpty(), [&](SqlText& s) {
        s.add(
             u" and exists(select /*+index(c,TAB_SITE_U)*/ 1 from tab_site c where c.site_name = t.BALANCE_SITE and "
             u"c.SUPERIOR_SITE = ")
            .text(DBLookupComboboxEh9->text())
            .add(u" )");
    });
    sql.add(TransferTypes);
    return sql.addIf(!audit, u" order by t.balance_date,t.balance_order,t.CENTER_NAME,t.BALANCE_SITE");
}

// Looks up given bill codes. The dates and site boxes are ignored, but the login's finance center,
// the confirmation state and the four transfer types still apply, so a listed bill can be absent
// from the result.
QString Tfrm_BalanceTranQry1::BillQueryText(const QString& inList, bool audit) const {
    SqlText sql(audit ? workbench::TransferBillAuditHead()
                      : u"select /*+index(t,TAB_BALANCE_DETAIL_I)*/b.SUPERIOR_SITE,t.*"_s +
                            workbench::TransferFieldList() + u" where t.bill_code in "_s);
    sql.add(inList);
    AddBookedUnder(sql, Login.site, audit ? u" )" : u" ) ");
    workbench::AddConfirmCondition(sql, dbcb_Confirm->currentIndex(), true);
    sql.add(TransferTypes);
    return sql.add(audit ? u" order by t.balance_date,t.balance_order" : u"  order by t.balance_date,t.balance_order");
}

void Tfrm_BalanceTranQry1::Button1Click() {
    if (!MayConfirm()) return;  // not a finance center: nothing to confirm, nothing shown
    QString inList;
    const bool byBill = InputList1->CheckBox1->isChecked();
    if (!workbench::DetailQueryReady(*this, byBill, inList)) return;
    Guarded(this, [&] {
        workbench::OpenDetailLists(*this, byBill, inList);
        // Inside the guarded block and after the opening, so an exception there skips this line.
        Button7->setEnabled(true);
    });
}

void Tfrm_BalanceTranQry1::cdsDetailAfterOpen() {
    TypeTotals->Show(*cdsDetail);
}

void Tfrm_BalanceTranQry1::cdsDetailAfterScroll() {
    workbench::EditOwnAuditColumns(*this, u"REMARK"_s);
}

bool Tfrm_BalanceTranQry1::cdsDetailBeforePost() {
    // When CopyAuditMarks reports false, cds_temp is left alone and the confirmation is not copied
    // either.
    if (!workbench::CopyAuditMarks(*this, u"REMARK"_s)) return true;
    // The confirmation goes with the marks; an unchanged one is no change (a pending row keeps
    // its empty confirmer).
    for (const char* field : {"BL_CONFIRM", "CONFIRM_MAN", "CONFIRM_SITE"}) {
        const QString name = QLatin1String(field);
        const QVariant value = name == u"BL_CONFIRM"_s ? QVariant(cdsDetail->asInteger(name)) : cdsDetail->value(name);
        // Compared as text, so an integer 1 equals a stored "1", and a null confirmer equals an
        // empty one. Only real differences are written.
        if (value.toString() != cds_temp->value(name).toString()) cds_temp->setValue(name, value);
    }
    cds_temp->post();
    return true;
}

void Tfrm_BalanceTranQry1::Button7Click() {
    // Without an open listing that has rows there is nothing to confirm, and no server time is
    // fetched.
    if (!cdsDetail->active() || cdsDetail->isEmpty()) return;
    Guarded(this, [&] {
        BatchAuditTime = GetServerDateTime();  // one time for the whole batch
        RowWalker(*cdsDetail, u"审核结算费用"_s).Run([&](ClientDataSet& ds) {
            // Rows already confirmed keep their CONFIRM_MAN and CONFIRM_SITE, so a second click
            // changes only rows still at 0.
            if (ds.asInteger(u"BL_CONFIRM"_s) == 0) {
                ds.edit();
                SetFields(&ds, {{"BL_CONFIRM", 1}, {"CONFIRM_MAN", Login.employeeName}, {"CONFIRM_SITE", Login.site}});
                ds.post();
            }
            return true;
        });
    });
    // Cleared after the batch so that later edits of single rows do not find its time.
    BatchAuditTime = QDateTime();
}

void Tfrm_BalanceTranQry1::Button4Click() {
    // Button7Click only posts into the data sets; saving is this separate step.
    workbench::SaveAuditMarks(*this);
}

void Tfrm_BalanceTranQry1::AuditAll(bool audit) {
    workbench::AuditAllRows(this, *cdsDetail, Login.site, audit, BatchAuditTime);
}

void Tfrm_BalanceTranQry1::DataView2DataViewGridGetCellParams(platform::DBGridCellParams& p) {
    p.foreground = workbench::TransferColour(p, Login.site);
}

void Tfrm_BalanceTranQry1::DataView2DataViewGridDblClick() {
    workbench::ShowAuditedScans(*this);
}
