/*
 * Builds a query form for transfer details and the SQL behind it. The constructor creates data
 * sets and widgets, hooks the events and lets FormCreate fill in defaults that depend on the
 * login. Button1Click starts a query through the shared workbench helpers, while DetailQueryText
 * gives the statement for a date range with filters and BillQueryText the one for a list of bill
 * codes, each in a plain and an audit variant. Login and SuperiorFinanceCenter, read once in
 * FormCreate, decide which rows these statements may return.
 */
#include "ufrm_BalanceTranQry.h"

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

Tfrm_BalanceTranQry::Tfrm_BalanceTranQry(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_BalanceTranQry"_s);
    SetCaption(FormCaption);
    workbench::NewDetailDataSets(*this);
    cdsSiteCenter = NewDataSet(this, u"cdsSiteCenter"_s, true);
    cdsFinaceCenter = NewDataSet(this, u"cdsFinaceCenter"_s, true);
    buildLayout();
    workbench::HookDetailEvents(*this);
    InitializeForm();
    // Comes last because it writes to widgets that buildLayout has created and reads the login
    // only then.
    FormCreate();
}

Tfrm_BalanceTranQry::~Tfrm_BalanceTranQry() {
    // Detached while the members still exist: a QObject deletes its children in its base
    // destructor, when a handler calling back into this class would find its members gone.
    UnhookHandlers(cdsDetail, DataView2);
}

void Tfrm_BalanceTranQry::buildLayout() {
    const auto [page, top, dates] = workbench::BuildTransferPanel(*this);
    workbench::BuildTransferBoxes(*this);
    // Has to follow the builders, since the box must exist before it can be connected.
    connect(cbbSumNameDetail, &QComboBox::currentIndexChanged, this, [this] { cbbSumNameDetailChange(); });
    top->addWidget(InputList1, 0, 0, 3, 1);
    top->addWidget(dates, 0, 1, 1, 2);
    top->addWidget(Button5, 1, 1);
    top->addWidget(Button6, 1, 2);
    // Row, column, caption and control. The captions start at columns 3, 5 and 7 because 0 to 2
    // hold the bill list, the dates and the audit buttons.
    const std::tuple<int, int, const char16_t*, QWidget*> captioned[] = {
        {0, 3, u"结算中心", DBLookupComboboxEh3},  {1, 3, u"开户网点", DBLookupComboboxEh1},
        {0, 5, u"结算类型大类", cbbSumNameDetail}, {1, 5, u"结算类型", DBComboBoxEh1},
        {0, 7, u"转帐网点", DBLookupComboboxEh2},  {1, 7, u"所属中心", DBLookupComboboxEh9},
        {2, 3, u"确认状态", dbcb_Confirm}};
    for (const auto& [row, column, caption, control] : captioned)
        AddCaptioned(top, row, column, QString::fromUtf16(caption), control);
    top->setColumnStretch(9, 1);
    workbench::BuildDetailPages(*this, page, workbench::DetailGrid::Transfer, 2);
}

void Tfrm_BalanceTranQry::FormCreate() {
    Login = LoginContext::Read();
    SuperiorFinanceCenter =
        workbench::SuperiorFinanceCenterOf(Login.site, Login.superiorFinanceCenter, Login.superiorSite);
    {
        // Filling the box moves its index, which would run cbbSumNameDetailChange before the key
        // items are set. The block ends with this scope, and the explicit call after it fills the
        // types once.
        const QSignalBlocker blocker(cbbSumNameDetail);
        cbbSumNameDetail->setItems(workbench::TransferCategories());
        cbbSumNameDetail->setKeyItems(cbbSumNameDetail->items());
        cbbSumNameDetail->setItemIndex(0);
    }
    cbbSumNameDetailChange();  // the first category lists every transfer type
    workbench::OpenTransferLookups(*this);
    DBLookupComboboxEh3->setText(Login.financeCenter);
    // Levels 1 and 2 start with an empty box, so DetailQueryText takes no site condition from it.
    // The check below may then lock the box with whatever was set here.
    if (Login.siteLevel != 1 && Login.siteLevel != 2) DBLookupComboboxEh1->setText(Login.site);
    if (Login.userType != u"2"_s && !Login.siteType.contains(u"中心"_s) && !Login.siteType.contains(u"一级"_s))
        DBLookupComboboxEh1->setEnabled(false);
    Button5->setEnabled(false);
    Button6->setEnabled(false);
    PageControl1->setCurrentWidget(TabSheet2);
}

void Tfrm_BalanceTranQry::cbbSumNameDetailChange() {
    // An empty category leaves the current type list as it is; otherwise the list is replaced and
    // its first entry selected.
    const QString category = cbbSumNameDetail->text().trimmed();
    if (category.isEmpty()) return;
    GuardedQuiet(this, [&] {
        const QStringList types = workbench::TransferTypes(category);
        DBComboBoxEh1->setItems(types);
        DBComboBoxEh1->setKeyItems(types);
        DBComboBoxEh1->setItemIndex(0);
    });
}

QString Tfrm_BalanceTranQry::DetailQueryText(bool audit) const {
    SqlText sql(workbench::TransferDateHead(RadioButton2->isChecked(), audit));
    // The head ends right after the date expression, so the range must be the first thing added.
    // BETWEEN includes both end dates.
    sql.add(u"between ").date(DBDateTimeEditEh1->text()).add(u" and ").date(DBDateTimeEditEh2->text()).add(u" ");
    sql.add(u" and t.center_name=").text(DBLookupComboboxEh3->text());
    sql.when(!DBLookupComboboxEh1->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and t.site_name=").text(DBLookupComboboxEh1->text()); });
    workbench::AddConfirmCondition(sql, dbcb_Confirm->currentIndex(), false);
    if (audit) {
        // The brackets keep the "or" from bypassing the date and filter conditions before it.
        sql.add(u" and (t.center_name=").text(Login.site).add(u" or t.site_name=").text(Login.site).add(u") ");
    } else if (Login.siteLevel == 3) {
        sql.add(u" and ").add(BuildInCondition(*dm_GlobalData->loginSiteOwner, u"site_name"_s, u"t.site_name"_s, 999));
    } else if (Login.siteLevel == 0 ||
               (DBLookupComboboxEh3->text() != Login.site && DBLookupComboboxEh3->text() == SuperiorFinanceCenter)) {
        // A site, or a finance center at its own finance center: its own account there.
        sql.add(u" and t.site_name=").text(Login.site).add(u" ");
    } else {
        // 所属中心 replaces the login site as the top of the subtree when it is filled in.
        const QString root = DBLookupComboboxEh9->text().isEmpty() ? Login.site : DBLookupComboboxEh9->text();
        // The whole subtree, as on the workbench: a second-level site's superior is a site.
        SqlText subtree(u"select /*+index(a,TAB_SITE_I3)*/a.site_name from tab_site a  where 1=1 ");
        // With B under A and C under B, root A yields A, B and C, and a row passes if its
        // b.SUPERIOR_SITE is one of them. The case keeps the root from being reached again as a
        // child, which would loop if it were recorded as its own superior.
        subtree.add(u" start with SITE_NAME = ")
            .text(root)
            .add(u" connect by prior  SITE_NAME =(case SITE_NAME when ")
            .text(root)
            .add(u" then '' else SUPERIOR_SITE end) ");
        sql.add(u" and b.SUPERIOR_SITE in (").add(subtree).add(u")");
    }
    // A single type is matched directly. 全部 is narrowed to the category's list when the box holds
    // more entries; with 全部 alone there is no type condition.
    if (DBComboBoxEh1->text() != u"全部"_s)
        sql.add(u" and t.BALANCE_TYPE=").text(DBComboBoxEh1->text());
    else if (DBComboBoxEh1->count() > 1)
        workbench::AddTypeList(sql, DBComboBoxEh1);
    sql.when(!DBLookupComboboxEh2->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and nvl(t.relative_site,'*')=").text(DBLookupComboboxEh2->text()); });
    return sql.addIf(!audit, u" order by t.CENTER_NAME,t.SITE_NAME,t.balance_date,t.balance_order");
}

QString Tfrm_BalanceTranQry::BillQueryText(const QString& inList, bool audit) const {
    SqlText sql(audit ? workbench::TransferBillAuditHead()
                      : u"select /*+index(t,TAB_BALANCE_DETAIL_I)*/b.SUPERIOR_SITE,t.*"_s +
                            workbench::TransferFieldList() + u" where t.bill_code in "_s);
    // inList follows "in" directly, so it must bring its own brackets. The bracket opened here
    // around the two site tests is closed in the next statement.
    sql.add(inList).add(u" and (t.center_name=").text(Login.site).add(u" or t.site_name=").text(Login.site);
    return sql.add(u" ) order by t.balance_date,t.balance_order");
}

void Tfrm_BalanceTranQry::Button1Click() {
    QString inList;
    const bool byBill = InputList1->CheckBox1->isChecked();
    // A false result ends the click before any list is opened.
    if (!workbench::DetailQueryReady(*this, byBill, inList)) return;
    Guarded(this, [&] { workbench::OpenDetailLists(*this, byBill, inList); });
}

void Tfrm_BalanceTranQry::cdsDetailAfterOpen() {
    TypeTotals->Show(*cdsDetail);
}

void Tfrm_BalanceTranQry::cdsDetailAfterScroll() {
    workbench::EditOwnAuditColumns(*this, u"REMARK"_s);
}

bool Tfrm_BalanceTranQry::cdsDetailBeforePost() {
    // Both paths return true; cds_temp is posted only when CopyAuditMarks reports true.
    if (workbench::CopyAuditMarks(*this, u"REMARK"_s)) cds_temp->post();
    return true;
}

void Tfrm_BalanceTranQry::Button4Click() {
    workbench::SaveAuditMarks(*this);
}

void Tfrm_BalanceTranQry::AuditAll(bool audit) {
    // Shared by Button5 with true and Button6 with false.
    workbench::AuditAllRows(this, *cdsDetail, Login.site, audit, BatchAuditTime);
}

void Tfrm_BalanceTranQry::DataView2DataViewGridGetCellParams(platform::DBGridCellParams& p) {
    p.foreground = workbench::TransferColour(p, Login.site);
}

void Tfrm_BalanceTranQry::DataView2DataViewGridDblClick() {
    workbench::ShowAuditedScans(*this);
}
