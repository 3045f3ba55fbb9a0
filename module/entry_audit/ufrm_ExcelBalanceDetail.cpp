/*
 * Runs a settlement entry form whose rows are typed or imported from a spreadsheet, using the
 * entrydetail functions. The constructor builds the sets and the panel, hooks the handlers and
 * then calls FormCreate, which opens the sets and looks up the import function. A row gets its
 * defaults in cdsAfterInsert and must pass cdsBeforePost, whether typed, imported or restored
 * after a partial save. Import.importing decides whether a refusal becomes a report line or a box,
 * and whether state changes are followed.
 */
#include "ufrm_ExcelBalanceDetail.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "ucommon.h"
#include "uhostcontext.h"
#include "udm_GlobalData.h"
#include "uformservices.h"

#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>

#include <QPushButton>

using platform::ClientDataSet;

Tfrm_ExcelBalanceDetail::Tfrm_ExcelBalanceDetail(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(QStringLiteral("frm_ExcelBalanceDetail"));
    SetCaption(FormCaption);

    // Comes before BuildPanel, which binds the view and the boxes to cds.
    entrydetail::NewEntryDataSets(*this);

    PanelOptions options;
    options.importButton = true;
    options.moneyRange = 1000000.0;
    m_panel = entrydetail::BuildPanel(this, cds, options, [this] { Button1Click(); });
    entrydetail::AdoptPanel(*this, m_panel);
    // AdoptPanel copies the members that all the family's forms have, so the import button is
    // taken over separately.
    btnImpExcel = m_panel.btnImpExcel;
    OnClick(btnImpExcel, [this] { btnImpExcelClick(); });
    // FollowState calls the view's own DSStateChange, so those steps still run with this handler
    // in the slot.
    DataView1->DS->onStateChange = [this](platform::DataSource&) { DataView1DSStateChange(); };
    DataView1->DataViewGrid->onGetCellParams = [this](platform::DBGridCellParams& p) {
        DataView1DataViewGridGetCellParams(p);
    };

    cds->afterInsert = [this](ClientDataSet&) { cdsAfterInsert(); };
    cds->beforePost = [this](ClientDataSet&) { return cdsBeforePost(); };

    InitializeForm();
    FormCreate();
}

// The handlers capture this, and Qt destroys child objects in the base destructor, after this
// class's members are gone. Unhooking keeps a late event from calling into them.
Tfrm_ExcelBalanceDetail::~Tfrm_ExcelBalanceDetail() {
    FormDestroy();
    UnhookHandlers(cds, DataView1);
}

QString Tfrm_ExcelBalanceDetail::TypeOutOfRange(const QString& type) {
    return QStringLiteral("详细：结算类型 \"%1\" 在范围之外！").arg(type);
}

QString Tfrm_ExcelBalanceDetail::WaybillRuleBroken(const QString& waybill) {
    return QStringLiteral("详细： \"%1\" 单号规则错误！").arg(waybill);
}

void Tfrm_ExcelBalanceDetail::FormCreate() {
    LastBalanceType.clear();
    const LoginContext login = LoginContext::Read();
    Site = login.site;
    EmployeeName = login.employeeName;
    EmployeeCode = login.employeeCode;
    AllBill = GetGlobalValue(QStringLiteral("AllBill"));

    cds->setCommandText(entrydetail::EntrySetQuery);
    cds->open();
    // Taken while the set is empty, as the query's condition 1=0 returns no rows. SaveRows puts
    // this packet back to clear the grid, so taking it later would bring old rows back.
    m_emptyPacket = cds->data(false);

    cdsAccount->close();
    // The login site is passed as the center, so the list offers the sites with an open account
    // there.
    cdsAccount->setCommandText(entrydetail::SiteQuery(Site));
    cdsAccount->open();
    DBLookupComboboxEh3->setListSource(cdsAccount);

    // Serves as the choice list and as the rule in cdsBeforePost. Items and keys are the same
    // list, so the text shown is the value stored.
    const QStringList types = FilteredValues(*dm_GlobalData->BalanceType, QStringLiteral("BALANCE_TYPE"), TypeFilter);
    DBComboBoxEh1->setItems(types);
    DBComboBoxEh1->setKeyItems(types);

    // May be null without stopping the form: typing still works, and Run gives the warning when
    // the button is clicked.
    Import.entry = entrydetail::LoadImportEntry();
    Import.report.clear();
    Import.importing = false;
}

void Tfrm_ExcelBalanceDetail::FormDestroy() {
    Import.report.clear();
}

void Tfrm_ExcelBalanceDetail::cdsAfterInsert() {
    // Site fills both the center and the site of the stamp.
    entrydetail::SetDefaults(*cds, {Site, Site, EmployeeName, EmployeeCode}, LastBalanceType);
}

// Stops at the first failed check, so a refused row reports one reason. The values are trimmed for
// these tests alone: a site of blanks counts as missing, but the row's own text is not changed.
bool Tfrm_ExcelBalanceDetail::cdsBeforePost() {
    auto refuse = [this](const QString& message) { return Import.Refuse(this, *cds, message); };
    const QString site = cds->asString(QStringLiteral("SITE_NAME")).trimmed();
    const QString type = cds->asString(QStringLiteral("BALANCE_TYPE")).trimmed();
    const QString waybill = cds->asString(QStringLiteral("BILL_CODE")).trimmed();
    // The amount's text as a number, 0 when empty: the field is numeric, so its value is that number.
    const double amount = cds->isNull(QStringLiteral("BALANCE_CONFIRM_MONEY"))
                              ? 0
                              : cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY"));

    if (site.isEmpty()) return refuse(entrydetail::SiteRequired);
    if (type.isEmpty()) return refuse(entrydetail::TypeRequired);
    // Tests against the filtered list, so a type that exists in BalanceType but was left out by
    // TypeFilter is refused here, before FinishRow would find it.
    if (!DBComboBoxEh1->items().contains(type)) return refuse(TypeOutOfRange(type));
    if (amount == 0) return refuse(entrydetail::MoneyRequired);
    // The waybill is optional: an empty one passes, and the number rule applies only to one that
    // was given.
    if (!waybill.isEmpty() && !CheckWaybillNo(waybill, AllBill, false)) return refuse(WaybillRuleBroken(waybill));
    // No check against the site list: the database refuses a site without an account at the save.
    return entrydetail::FinishRow(this, *cds, entrydetail::TypeBoxText(m_panel, *cds), entrydetail::ChargeSign::Negate,
                                  LastBalanceType, [&](const QString& message) { refuse(message); });
}

void Tfrm_ExcelBalanceDetail::DataView1DSStateChange() {
    // The import appends with the controls disabled, as a batch: the grid and the boxes follow
    // once at its end, not per row (which would also enable the controls again).
    if (Import.importing) return;
    entrydetail::FollowState(m_panel, *cds);
}

void Tfrm_ExcelBalanceDetail::DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params) {
    entrydetail::MarkLeftSites(params);
}

bool Tfrm_ExcelBalanceDetail::FormKeyDown(QKeyEvent* event) {
    // Enter in the remark posts the row and, after a new one, starts the next.
    return ListKeyDown(event, DataView1->DataViewGrid, [](QKeyEvent*) { return false; }, {DBEditEh2});
}

void Tfrm_ExcelBalanceDetail::btnImpExcelClick() {
    Import.Run(this, DataView1->DataViewGrid);
    // importing is false again by now, so this call does the following that the handler skipped
    // during the run.
    DataView1DSStateChange();
}

void Tfrm_ExcelBalanceDetail::Button1Click() {
    entrydetail::SaveRows(this, *cds, *ErrsCds, m_panel, m_emptyPacket, {}, LastBalanceType);
    // The save may have replaced the rows, so the total under the amount column is refreshed
    // afterwards for those that remain.
    DataView1->DataViewGrid->invalidateFooters();
}
