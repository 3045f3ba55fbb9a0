/*
 * Collects recharge rows in one client data set, with a center that is decided once when the form
 * is created. FormCreate first tries the login site as center and turns to its finance center if
 * that gives no sites. The outcome sets both the list to choose from and the center written into
 * new rows, so it has to be settled before the first insert. Checking and saving are left to
 * entrydetail.
 */
#include "ufrm_InputBalanceDetail2.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "udm_GlobalData.h"
#include "uformservices.h"

#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>

using platform::ClientDataSet;

Tfrm_InputBalanceDetail2::Tfrm_InputBalanceDetail2(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(QStringLiteral("frm_InputBalanceDetail2"));
    SetCaption(FormCaption);

    entrydetail::NewEntryDataSets(*this);

    m_panel = entrydetail::BuildPanel(this, cds, false, [this] { Button1Click(); });
    entrydetail::AdoptPanel(*this, m_panel);
    DataView1->DS->onStateChange = [this](platform::DataSource&) { DataView1DSStateChange(); };

    cds->afterInsert = [this](ClientDataSet&) { cdsAfterInsert(); };
    cds->beforePost = [this](ClientDataSet&) { return cdsBeforePost(); };

    InitializeForm();
    FormCreate();
}

Tfrm_InputBalanceDetail2::~Tfrm_InputBalanceDetail2() {
    // Takes off the handlers that capture this while the form's members are still alive.
    UnhookHandlers(cds, DataView1);
}

void Tfrm_InputBalanceDetail2::FormCreate() {
    LastBalanceType.clear();
    const LoginContext login = LoginContext::Read();
    Site = login.site;
    EmployeeName = login.employeeName;
    EmployeeCode = login.employeeCode;
    // A first guess, kept only if the query below finds sites for it.
    Center = Site;

    cds->setCommandText(entrydetail::EntrySetQuery);
    cds->open();
    m_emptyPacket = cds->data(false);

    cdsAccount->close();
    cdsAccount->setCommandText(entrydetail::SiteQuery(Center));
    cdsAccount->open();
    if (cdsAccount->isEmpty()) {
        // A center without accounts enters for its own subordinate sites at the finance center.
        Center = login.financeCenter;
        SiteFallback = true;
        cdsAccount->close();
        // The third argument narrows the finance center's sites by the login site. The set is
        // closed first so that open runs this new query and not the earlier one.
        cdsAccount->setCommandText(entrydetail::SiteQuery(Center, false, Site));
        cdsAccount->open();
    }
    DBLookupComboboxEh3->setListSource(cdsAccount);

    const QStringList types =
        FilteredValues(*dm_GlobalData->BalanceType, QStringLiteral("BALANCE_TYPE"), QStringLiteral("Sum_Name='充值'"));
    DBComboBoxEh1->setItems(types);
    DBComboBoxEh1->setKeyItems(types);
}

void Tfrm_InputBalanceDetail2::cdsAfterInsert() {
    // Center and Site can differ here. For a login site S with finance center F, a row gets S and
    // S when S has accounts of its own, but F and S after the fallback.
    entrydetail::SetDefaults(*cds, {Center, Site, EmployeeName, EmployeeCode}, LastBalanceType);
}

bool Tfrm_InputBalanceDetail2::cdsBeforePost() {
    return entrydetail::CheckRow(this, *cds, m_panel, entrydetail::ChargeSign::Negate, LastBalanceType);
}

void Tfrm_InputBalanceDetail2::DataView1DSStateChange() {
    entrydetail::FollowState(m_panel, *cds);
}

bool Tfrm_InputBalanceDetail2::FormKeyDown(QKeyEvent* event) {
    // Enter in the remark posts the row and, after a new one, starts the next.
    return ListKeyDown(event, DataView1->DataViewGrid, [](QKeyEvent*) { return false; }, {DBEditEh2});
}

void Tfrm_InputBalanceDetail2::Button1Click() {
    entrydetail::SaveRows(this, *cds, *ErrsCds, m_panel, m_emptyPacket, {}, LastBalanceType);
}
