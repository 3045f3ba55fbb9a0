/*
 * Shows the fee rows of one settlement center in a grid and lets their amounts be changed.
 * Creation opens cds for the login site, and the query button reruns the same FeeQuery with
 * whatever the center box then holds. Edits collect in cds: Enter in the grid stores the row and
 * steps down, cdsBeforePost strips negative signs on the way, and the save button hands cds to
 * SaveChanges::Save. The layout has to exist before cds opens, because the data set handlers reach
 * into the grid.
 */
#include "ufrm_BalanceFeeSet.h"

#include "frame_DataView.h"
#include "formscaffold.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "usqltext.h"
#include "udm_GlobalData.h"
#include "uhostcontext.h"
#include "uformservices.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

using platform::ClientDataSet;
using platform::DBGridColumn;
using platform::DBGridFooter;
using platform::MessageService;

namespace {

const QString MoneyFormat = QStringLiteral("#,##0.00");

struct FeeColumn {
    const char* field;
    const char* title;
};
// fee6 is kept in the table but not shown.
const FeeColumn ShownFees[] = {
    {"fee1", "包月费"}, {"fee2", "航空包月费"}, {"fee3", "固定费"}, {"fee4", "班车费"}, {"fee5", "固定中转费"},
};
// The sign correction in cdsBeforePost runs over this list, so fee6 is covered too although no
// column displays it.
const char* const AllFees[] = {"fee1", "fee2", "fee3", "fee4", "fee5", "fee6"};

QList<DBGridColumn> feeColumns() {
    QList<DBGridColumn> c;
    c << DBGridColumn(QStringLiteral("center_name"), QStringLiteral("结算中心"), 100).readOnlyColumn()
      << DBGridColumn(QStringLiteral("site_name"), QStringLiteral("结算站点"), 100).readOnlyColumn();
    // Field names are plain Latin-1, while the Chinese titles are UTF-8 bytes and need fromUtf8 to
    // come out right.
    for (const FeeColumn& fee : ShownFees)
        c << DBGridColumn(QLatin1String(fee.field), QString::fromUtf8(fee.title), 100)
                 .format(MoneyFormat)
                 .withFooters({DBGridFooter::staticText(QStringLiteral("总金额")), DBGridFooter::sum(MoneyFormat)});
    return c;
}

}  // namespace

Tfrm_BalanceFeeSet::Tfrm_BalanceFeeSet(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(QStringLiteral("frm_BalanceFeeSet"));
    SetCaption(FormCaption);

    cds = new ClientDataSet(this);
    cds->setObjectName(QStringLiteral("cds"));
    // Modify alone keeps this data set from taking new rows or dropping existing ones.
    cds->setAllowedOperations(platform::Operation::Modify);

    buildLayout();

    // The handlers go in before FormCreate opens cds and after buildLayout, since cdsAfterScroll
    // dereferences DataView1.
    cds->beforePost = [this](ClientDataSet&) { return cdsBeforePost(); };
    cds->afterScroll = [this](ClientDataSet&) { cdsAfterScroll(); };

    InitializeForm();
    FormCreate();
}

Tfrm_BalanceFeeSet::~Tfrm_BalanceFeeSet() {
    // The handlers capture this, and cds is a child object that Qt deletes only after this body
    // has run, so they are detached while the form is still whole.
    UnhookHandlers(cds, DataView1);
}

void Tfrm_BalanceFeeSet::buildLayout() {
    QVBoxLayout* layout = NewFormLayout(this);
    auto* top = new QHBoxLayout;
    std::tie(Panel1, WorkPanel1) = NewTopPanel(layout, QStringLiteral("Panel1"), TopPanelStyle::Corner, top);

    DBLookupComboboxEh7 = NewSiteLookup(Panel1, QStringLiteral("DBLookupComboboxEh7"), {QStringLiteral("站点编号"), 90},
                                        {QStringLiteral("站点名称"), 90}, {QStringLiteral("所属站点"), 90});
    DBLookupComboboxEh7->setMinimumWidth(160);

    Button1 = NewButton(Panel1, QStringLiteral("Button1"), QStringLiteral("查询"), Qt::NoFocus);
    Button1->hide();
    Button2 = NewButton(Panel1, QStringLiteral("Button2"), QStringLiteral("保存"), Qt::NoFocus);
    Button2->hide();
    AddCaptioned(top, QStringLiteral("结算中心"), DBLookupComboboxEh7);
    top->addStretch(1);

    DataView1 = new TDataView(this, QStringLiteral("DataView1"));
    layout->addWidget(DataView1, 1);
    DataView1->SetDataSet(cds);
    DataView1->DataViewGrid->setColumns(feeColumns());
    DataView1->DataViewGrid->setEditable(true);
    // Enter is handled by FormKeyDown, which moves down a row instead of across to the next cell.
    DataView1->DataViewGrid->setEnterAsTab(false);
    DataView1->DataViewGrid->setIncrementalSearch(false);
    DataView1->DS->onStateChange = [this](platform::DataSource&) { DataView1DSStateChange(); };

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    BindForm(this, DataView1, cds, Button1, Button2);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // DBLookupComboboxEh7Exit: the site look-up resolves its text on exit.
}

QString Tfrm_BalanceFeeSet::FeeQuery(const QString& center) {
    return SqlText(u"select * from tab_balance_fee where CENTER_NAME=").text(center).add(u" order by site_name");
}

void Tfrm_BalanceFeeSet::FormCreate() {
    DBLookupComboboxEh7->setListSource(dm_GlobalData->AllSite);
    const LoginContext login = LoginContext::Read();
    // The box is filled before the query is built from its text, so the first list is the login
    // site's.
    DBLookupComboboxEh7->setText(login.site);
    // Only users of type "2" may look at another center's fees.
    if (login.userType != AuditUserType) DBLookupComboboxEh7->setEnabled(false);
    cds->setCommandText(FeeQuery(DBLookupComboboxEh7->text()));
    cds->open();
}

void Tfrm_BalanceFeeSet::Button1Click() {
    RunQuery(this, WorkPanel1, cds, FeeQuery(DBLookupComboboxEh7->text()));
}

void Tfrm_BalanceFeeSet::Button2Click() {
    SaveChanges::Save(*cds, DataView1->DataViewGrid, this);
}

bool Tfrm_BalanceFeeSet::cdsBeforePost() {
    for (const char* fee : AllFees) {
        const QString name = QLatin1String(fee);
        // A missing column or an empty amount is left alone, so null does not turn into 0.
        if (cds->fieldIndex(name) < 0 || cds->isNull(name)) continue;
        const double amount = cds->asFloat(name);
        // A typed -12.5 is stored as 12.5; zero and positive amounts pass unchanged.
        if (amount < 0) cds->setValue(name, std::fabs(amount));
    }
    return true;
}

void Tfrm_BalanceFeeSet::cdsAfterScroll() {
    DataView1->DataViewGrid->viewport()->update();
}

// Left empty on purpose: the grid stays enabled while a row is edited.
void Tfrm_BalanceFeeSet::DataView1DSStateChange() {}

bool Tfrm_BalanceFeeSet::FormKeyDown(QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    // The focus may sit on a cell editor inside the grid, hence the ancestor test.
    if (focus && (focus == grid || grid->isAncestorOf(focus))) {
        // Other keys, or a closed cds, are reported as unhandled. A failed Store below returns
        // true instead, so Enter is swallowed and the cursor stays on the row.
        if (!IsEnterKey(event) || !cds->active()) return false;
        // What is being typed in the cell belongs to the row being left.
        if (!SaveChanges::Store(*cds, grid, this)) return true;
        cds->next();
        return true;
    }
    return BasicKeyDown(event);
}
