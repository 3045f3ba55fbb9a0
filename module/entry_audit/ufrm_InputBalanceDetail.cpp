/*
 * Feeds one client data set from a panel of bound boxes: inserting a row fills its defaults,
 * posting runs the row check, and saving hands the rows to entrydetail as a batch. FormCreate
 * loads the login, the entry set and the list of sites, so it runs last in the constructor, once
 * the sets and the panel exist. Two boxes depend on each other: a new sum name rebuilds the type
 * list, while a new type only moves the sum name. Signal blockers and m_typeChangeDetached keep
 * them from triggering each other in a circle.
 */
#include "ufrm_InputBalanceDetail.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

using platform::ClientDataSet;

Tfrm_InputBalanceDetail::Tfrm_InputBalanceDetail(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(QStringLiteral("frm_InputBalanceDetail"));
    SetCaption(FormCaption);

    // The data set pointers start as nullptr and are dereferenced from here on, so the sets come
    // first; the panel is then built on cds.
    entrydetail::NewEntryDataSets(*this);

    buildLayout();

    cds->afterInsert = [this](ClientDataSet&) { cdsAfterInsert(); };
    cds->beforePost = [this](ClientDataSet&) { return cdsBeforePost(); };

    InitializeForm();
    FormCreate();
}

Tfrm_InputBalanceDetail::~Tfrm_InputBalanceDetail() {
    // The handlers capture this. They are cleared before the members go, so a late state change
    // during teardown can't call into a half-destroyed form.
    UnhookHandlers(cds, DataView1);
}

void Tfrm_InputBalanceDetail::buildLayout() {
    m_panel = entrydetail::BuildPanel(this, cds, true, [this] { Button1Click(); });
    entrydetail::AdoptPanel(*this, m_panel);
    cbbBALANCE_SUM_Name = m_panel.cbbBALANCE_SUM_Name;
    DataView1->DS->onStateChange = [this](platform::DataSource&) { DataView1DSStateChange(); };

    connect(cbbBALANCE_SUM_Name, &QComboBox::currentTextChanged, this, [this] { cbbBALANCE_SUM_NameChange(); });
    connect(DBComboBoxEh1, &QComboBox::currentTextChanged, this, [this] {
        if (!m_typeChangeDetached) DBComboBoxEh1Change();
    });
}

QString Tfrm_InputBalanceDetail::AccountQuery(const QString& center) {
    return entrydetail::SiteQuery(center);
}

void Tfrm_InputBalanceDetail::FormCreate() {
    LastBalanceType.clear();
    const LoginContext login = LoginContext::Read();
    Site = login.site;
    EmployeeName = login.employeeName;
    EmployeeCode = login.employeeCode;

    cds->setCommandText(EntrySetQuery);
    cds->open();
    // Taken straight after opening, before a row can be inserted, and kept for SaveRows.
    m_emptyPacket = cds->data(false);

    cdsAccount->close();
    cdsAccount->setCommandText(AccountQuery(Site));
    cdsAccount->open();
    DBLookupComboboxEh3->setListSource(cdsAccount);

    FillSumNames();
}

void Tfrm_InputBalanceDetail::FillSumNames() {
    ClientDataSet* types = dm_GlobalData->BalanceType;
    QStringList names;
    if (types && types->active()) {
        // BalanceType is shared with the rest of the program, so the scan puts its cursor back
        // where it was. Names are kept once, in order of first appearance: rows with A, B, A give
        // A, B. An absent or closed set gives an empty list.
        const platform::Bookmark at = types->bookmark();
        for (types->first(); !types->eof(); types->next())
            if (types->asInteger(QStringLiteral("BL_INPUT")) == 1) {
                const QString name = types->asString(QStringLiteral("Sum_Name"));
                if (!names.contains(name)) names << name;
            }
        types->gotoBookmark(at);
    }
    const QSignalBlocker quiet(cbbBALANCE_SUM_Name);
    cbbBALANCE_SUM_Name->clear();
    cbbBALANCE_SUM_Name->addItems(names);
    // Filling a combo box can select its first item; -1 undoes that, so no sum name is chosen
    // until the first inserted row picks one in cdsAfterInsert.
    cbbBALANCE_SUM_Name->setCurrentIndex(-1);
    if (cbbBALANCE_SUM_Name->count() > 0) cbbBALANCE_SUM_NameChange();
}

void Tfrm_InputBalanceDetail::cbbBALANCE_SUM_NameChange() {
    const QString name = cbbBALANCE_SUM_Name->currentText().trimmed();
    if (name.isEmpty()) return;
    // The filter is the shared set's own expression language: the name's quotes are doubled.
    QString quoted = name;
    // For example A'B becomes SUM_NAME='A''B' in the filter; a single quote would end the literal
    // early.
    quoted.replace(u'\'', QStringLiteral("''"));
    const QStringList list =
        FilteredValues(*dm_GlobalData->BalanceType, QStringLiteral("BALANCE_TYPE"),
                       QStringLiteral("BL_INPUT=1 and SUM_NAME='") + quoted + QStringLiteral("' "));
    // Refilling the list and selecting its first type both change the box's text. Without the flag
    // each change would run DBComboBoxEh1Change in the middle of the rebuild, so it stays set
    // until the new selection stands.
    m_typeChangeDetached = true;
    DBComboBoxEh1->setItems(list);
    DBComboBoxEh1->setKeyItems(list);
    if (DBComboBoxEh1->count() > 0) DBComboBoxEh1->setItemIndex(0);
    m_typeChangeDetached = false;
}

void Tfrm_InputBalanceDetail::DBComboBoxEh1Change() {
    const QString type = DBComboBoxEh1->currentText().trimmed();
    if (type.isEmpty()) return;
    // Both fields have to match, so a type not open to entry finds nothing and leaves the sum name
    // as it was.
    const QVariant sumName = dm_GlobalData->BalanceType->lookup(QStringLiteral("BL_INPUT;BALANCE_TYPE"), {1, type},
                                                                QStringLiteral("Sum_Name"));
    if (sumName.isNull()) return;
    // Only shows the row's sum name; the type list stays as it is.
    const QSignalBlocker quiet(cbbBALANCE_SUM_Name);
    cbbBALANCE_SUM_Name->setCurrentIndex(cbbBALANCE_SUM_Name->findText(sumName.toString()));
}

void Tfrm_InputBalanceDetail::cdsAfterInsert() {
    entrydetail::SetDefaults(*cds, {Site, Site, EmployeeName, EmployeeCode}, LastBalanceType);
    if (cbbBALANCE_SUM_Name->currentText().isEmpty() && cbbBALANCE_SUM_Name->count() > 0) {
        {
            // The blocker keeps the selection from running the change handler through the signal;
            // the explicit call below then builds the type list exactly once.
            const QSignalBlocker quiet(cbbBALANCE_SUM_Name);
            cbbBALANCE_SUM_Name->setCurrentIndex(0);
        }
        cbbBALANCE_SUM_NameChange();
    }
}

bool Tfrm_InputBalanceDetail::cdsBeforePost() {
    return entrydetail::CheckRow(this, *cds, m_panel, entrydetail::ChargeSign::Negate, LastBalanceType);
}

void Tfrm_InputBalanceDetail::DataView1DSStateChange() {
    entrydetail::FollowState(m_panel, *cds);
}

bool Tfrm_InputBalanceDetail::FormKeyDown(QKeyEvent* event) {
    // Enter in the remark posts the row and, after a new one, starts the next.
    return ListKeyDown(event, DataView1->DataViewGrid, [](QKeyEvent*) { return false; }, {DBEditEh2});
}

void Tfrm_InputBalanceDetail::Button1Click() {
    entrydetail::SaveRows(
        this, *cds, *ErrsCds, m_panel, m_emptyPacket,
        [this] {
            // Clearing the sum name is silent, so the type list isn't touched. The empty text also
            // makes the next inserted row start from the first sum name again.
            const QSignalBlocker quiet(cbbBALANCE_SUM_Name);
            cbbBALANCE_SUM_Name->setCurrentIndex(-1);
        },
        LastBalanceType);
}
