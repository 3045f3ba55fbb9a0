/*
 * Takes rows both from the keyboard and from a spreadsheet into the same client data set, so they
 * share one set of defaults and one check before posting. Refusals go through the Import session,
 * which also holds the flag that silences the grid while a spreadsheet is read. FormCreate fills
 * the site list that cdsBeforePost later looks sites up in, and the type list, before a row can be
 * entered. Saving passes the collected rows to entrydetail.
 */
#include "ufrm_InputBalanceDetail1.h"

#include "formscaffold.h"
#include "frame_DataView.h"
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

Tfrm_InputBalanceDetail1::Tfrm_InputBalanceDetail1(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(QStringLiteral("frm_InputBalanceDetail1"));
    SetCaption(FormCaption);

    entrydetail::NewEntryDataSets(*this);

    PanelOptions options;
    // Asks the panel for btnImpExcel, which is fetched and wired below.
    options.importButton = true;
    options.moneyRange = 100000.0;
    m_panel = entrydetail::BuildPanel(this, cds, options, [this] { Button1Click(); });
    entrydetail::AdoptPanel(*this, m_panel);
    btnImpExcel = m_panel.btnImpExcel;
    OnClick(btnImpExcel, [this] { btnImpExcelClick(); });
    DataView1->DS->onStateChange = [this](platform::DataSource&) { DataView1DSStateChange(); };
    DataView1->DataViewGrid->onGetCellParams = [this](platform::DBGridCellParams& p) {
        DataView1DataViewGridGetCellParams(p);
    };

    cds->afterInsert = [this](ClientDataSet&) { cdsAfterInsert(); };
    cds->beforePost = [this](ClientDataSet&) { return cdsBeforePost(); };

    InitializeForm();
    FormCreate();
}

Tfrm_InputBalanceDetail1::~Tfrm_InputBalanceDetail1() {
    // Runs while the members still exist; the report is emptied before the handlers are taken off.
    FormDestroy();
    UnhookHandlers(cds, DataView1);
}

QString Tfrm_InputBalanceDetail1::SiteOutOfRange(const QString& site) {
    return QStringLiteral("详细：结算网点 \"%1\" 在范围之外！").arg(site);
}

void Tfrm_InputBalanceDetail1::FormCreate() {
    LastBalanceType.clear();
    const LoginContext login = LoginContext::Read();
    Site = login.site;
    EmployeeName = login.employeeName;
    EmployeeCode = login.employeeCode;

    cds->setCommandText(entrydetail::EntrySetQuery);
    cds->open();
    m_emptyPacket = cds->data(false);

    cdsAccount->close();
    cdsAccount->setCommandText(entrydetail::SiteQuery(Site));
    cdsAccount->open();
    DBLookupComboboxEh3->setListSource(cdsAccount);

    // The types are read once, when the form is created. The same list serves as items and keys,
    // so the text shown is the value stored in the row.
    const QStringList types = FilteredValues(*dm_GlobalData->BalanceType, QStringLiteral("BALANCE_TYPE"), TypeFilter);
    DBComboBoxEh1->setItems(types);
    DBComboBoxEh1->setKeyItems(types);

    Import.entry = entrydetail::LoadImportEntry();
    Import.report.clear();
    Import.importing = false;
}

void Tfrm_InputBalanceDetail1::FormDestroy() {
    Import.report.clear();
}

void Tfrm_InputBalanceDetail1::cdsAfterInsert() {
    entrydetail::SetDefaults(*cds, {Site, Site, EmployeeName, EmployeeCode}, LastBalanceType);
}

bool Tfrm_InputBalanceDetail1::cdsBeforePost() {
    // Each check returns at its first failure, so a row reports one problem at a time. The
    // lambda's result is also the answer given to the data set's beforePost.
    auto refuse = [this](const QString& message) { return Import.Refuse(this, *cds, message); };
    const QString site = cds->asString(QStringLiteral("SITE_NAME"));
    if (site.isEmpty()) return refuse(entrydetail::SiteRequired);
    // An imported row can carry a site name nobody picked from the list, so the name is looked up
    // among the sites loaded by FormCreate. This needs cdsAccount to be open.
    if (cdsAccount->lookup(QStringLiteral("SITE_NAME"), {site}, QStringLiteral("SITE_NAME")).isNull())
        return refuse(SiteOutOfRange(site));
    if (cds->asString(QStringLiteral("BALANCE_TYPE")).isEmpty()) return refuse(entrydetail::TypeRequired);
    // A missing amount and a zero are refused alike; -50 and 50 both get past this test.
    if (cds->isNull(QStringLiteral("BALANCE_CONFIRM_MONEY")) ||
        cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")) == 0)
        return refuse(entrydetail::MoneyRequired);
    // Reached only with a known site, a type and an amount other than zero. It gets the same
    // refuse route, so its own messages are reported like those above.
    return entrydetail::FinishRow(this, *cds, entrydetail::TypeBoxText(m_panel, *cds), entrydetail::ChargeSign::Negate,
                                  LastBalanceType, [&](const QString& message) { refuse(message); });
}

void Tfrm_InputBalanceDetail1::DataView1DSStateChange() {
    // The import appends with the controls disabled, as a batch: the grid and the boxes follow
    // once at its end, not per row (which would also enable the controls again).
    if (Import.importing) return;
    entrydetail::FollowState(m_panel, *cds);
}

void Tfrm_InputBalanceDetail1::DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params) {
    entrydetail::MarkLeftSites(params);
}

bool Tfrm_InputBalanceDetail1::FormKeyDown(QKeyEvent* event) {
    // Enter in the remark posts the row and, after a new one, starts the next.
    return ListKeyDown(event, DataView1->DataViewGrid, [](QKeyEvent*) { return false; }, {DBEditEh2});
}

void Tfrm_InputBalanceDetail1::btnImpExcelClick() {
    Import.Run(this, DataView1->DataViewGrid);
    // Makes up for the state changes skipped during the import. It counts on Run having cleared
    // Import.importing by the time it returns; otherwise the handler would leave early and the
    // grid and boxes would not follow.
    DataView1DSStateChange();
}

void Tfrm_InputBalanceDetail1::Button1Click() {
    entrydetail::SaveRows(this, *cds, *ErrsCds, m_panel, m_emptyPacket, {}, LastBalanceType);
}
