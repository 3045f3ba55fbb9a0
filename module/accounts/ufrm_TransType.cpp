/*
 * Maintains the list of fee types with their default amount, charging threshold and fee per
 * transaction. The boxes above and the grid below work on the same cds, and DataView1DSStateChange
 * keeps the boxes locked until a row is being edited or inserted. FormCreate stores who is logged
 * in, makes cds read-only for sites other than Headquarters and opens the list. New rows get their
 * defaults in cdsAfterInsert, and changed rows get the stored login details in cdsBeforePost.
 */
#include "ufrm_TransType.h"

#include "frame_DataView.h"
#include "formscaffold.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "uhostcontext.h"
#include "uformservices.h"

#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbcheckboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

using platform::ClientDataSet;
using platform::DataSetState;
using platform::DBGridCellParams;
using platform::DBGridColumn;
using platform::DBGridFooter;
using platform::MessageService;

namespace {

const QString MoneyFormat = QStringLiteral("#,##0.00");

// The code, default amount and threshold are read-only in the grid, yet the boxes bound to the
// same fields can change them once a row is in edit. The type name, the fee and the enabled flag
// can be changed in either place.
QList<DBGridColumn> typeColumns() {
    // Puts the shared caption in front of the one footer that differs between columns, an average
    // or a sum.
    const auto footers = [](DBGridFooter value) {
        return QList<DBGridFooter>{DBGridFooter::staticText(QStringLiteral("总金额")), value};
    };
    QList<DBGridColumn> c;
    c << DBGridColumn::checkColumn(QStringLiteral("BL_OPEN"), QStringLiteral("启用"), 40)
      << DBGridColumn(QStringLiteral("BALANCE_CODE"), QStringLiteral("类型编号"), 80).readOnlyColumn()
      << DBGridColumn(QStringLiteral("BALANCE_TYPE"), QStringLiteral("费用类型"), 140)
      << DBGridColumn(QStringLiteral("CUR_MONEY"), QStringLiteral("默认金额"), 100)
             .format(MoneyFormat)
             .readOnlyColumn()
             .withFooters(footers(DBGridFooter::average(MoneyFormat)))
      << DBGridColumn(QStringLiteral("START_MONEY"), QStringLiteral("手续费征收起点"), 110)
             .format(MoneyFormat)
             .readOnlyColumn()
             .withFooters(footers(DBGridFooter::sum(MoneyFormat)))
      << DBGridColumn(QStringLiteral("CHARGE_FEE"), QStringLiteral("每笔手续费"), 100)
             .format(MoneyFormat)
             .withFooters(footers(DBGridFooter::average(MoneyFormat)));
    return c;
}

}  // namespace

Tfrm_TransType::Tfrm_TransType(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(QStringLiteral("frm_TransType"));
    SetCaption(FormCaption);

    cds = new ClientDataSet(this);
    cds->setObjectName(QStringLiteral("cds"));
    // Types can be changed and added, but not deleted; one that is no longer wanted is switched
    // off through BL_OPEN.
    cds->setAllowedOperations(platform::Operation::Modify | platform::Operation::Insert);
    // Has to exist before buildLayout, whose boxes are bound to it.
    DataSource1 = new platform::DataSource(cds, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    buildLayout();

    // In place before FormCreate opens cds, and after buildLayout, because the handlers use
    // DBEditEh1 and the grid.
    cds->afterInsert = [this](ClientDataSet&) { cdsAfterInsert(); };
    cds->beforePost = [this](ClientDataSet&) { return cdsBeforePost(); };
    cds->afterScroll = [this](ClientDataSet&) { cdsAfterScroll(); };

    InitializeForm();
    FormCreate();
}

Tfrm_TransType::~Tfrm_TransType() {
    // The handlers capture this, and cds is deleted as a child object after this body, so they are
    // taken off first.
    UnhookHandlers(cds, DataView1);
}

void Tfrm_TransType::buildLayout() {
    QVBoxLayout* layout = NewFormLayout(this);
    auto* top = new QGridLayout;
    std::tie(Panel1, WorkPanel1) = NewTopPanel(layout, QStringLiteral("Panel1"), TopPanelStyle::Corner, top);

    // The box is taken as a reference to the pointer, so the call assigns the form's own member
    // and not a local copy.
    const auto edit = [this](platform::DBEditEh*& box, const char* name, const char* field) {
        box = new platform::DBEditEh(Panel1);
        box->setObjectName(QLatin1String(name));
        box->setDataSource(DataSource1);
        box->setDataField(QLatin1String(field));
    };
    // Same as edit, but for amounts: it adds the money format and a common minimum width.
    const auto number = [this](platform::DBNumberEditEh*& box, const char* name, const char* field) {
        box = new platform::DBNumberEditEh(Panel1);
        box->setObjectName(QLatin1String(name));
        box->setDataSource(DataSource1);
        box->setDataField(QLatin1String(field));
        box->setDisplayFormat(MoneyFormat);
        box->setMinimumWidth(110);
    };
    edit(DBEditEh1, "DBEditEh1", "BALANCE_CODE");
    edit(DBEditEh2, "DBEditEh2", "BALANCE_TYPE");
    number(DBNumberEditEh3, "DBNumberEditEh3", "CUR_MONEY");
    number(DBNumberEditEh1, "DBNumberEditEh1", "START_MONEY");
    number(DBNumberEditEh2, "DBNumberEditEh2", "CHARGE_FEE");
    DBCheckBoxEh1 = new platform::DBCheckBoxEh(QStringLiteral("启用"), Panel1);
    DBCheckBoxEh1->setObjectName(QStringLiteral("DBCheckBoxEh1"));
    DBCheckBoxEh1->setDataSource(DataSource1);
    DBCheckBoxEh1->setDataField(QStringLiteral("BL_OPEN"));

    Button3 = NewButton(Panel1, QStringLiteral("Button3"), QStringLiteral("批量启用"), Qt::NoFocus);
    Button1 = NewButton(Panel1, QStringLiteral("Button1"), QStringLiteral("保存"), Qt::NoFocus);
    Button1->hide();
    Button2 = NewButton(Panel1, QStringLiteral("Button2"), QStringLiteral("查询"), Qt::NoFocus);
    Button2->hide();

    AddCaptioned(top, 0, 0, QStringLiteral("类型编号"), DBEditEh1);
    AddCaptioned(top, 0, 2, QStringLiteral("费用类型"), DBEditEh2);
    AddCaptioned(top, 0, 4, QStringLiteral("默认金额"), DBNumberEditEh3);
    top->addWidget(DBCheckBoxEh1, 0, 6);
    AddCaptioned(top, 1, 0, QStringLiteral("手续费征收起点"), DBNumberEditEh1);
    AddCaptioned(top, 1, 2, QStringLiteral("每笔手续费"), DBNumberEditEh2);
    top->addWidget(Button3, 1, 6);
    top->setColumnStretch(7, 1);

    DataView1 = new TDataView(this, QStringLiteral("DataView1"));
    layout->addWidget(DataView1, 1);
    DataView1->SetDataSet(cds);
    DataView1->DataViewGrid->setColumns(typeColumns());
    DataView1->DataViewGrid->setEditable(true);
    DataView1->DS->onStateChange = [this](platform::DataSource&) { DataView1DSStateChange(); };
    DataView1->DataViewGrid->onGetCellParams = [this](DBGridCellParams& p) { DataView1DataViewGridGetCellParams(p); };
    DataView1->DataViewGrid->onKeyDown = [this](QKeyEvent* e) { return DataView1DataViewGridKeyDown(e); };

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    BindForm(this, DataView1, cds, Button2, Button1);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // No row is being edited yet, so the boxes start locked, as they are whenever the list is
    // merely browsed.
    setBoxesReadOnly(true);
}

// Switches all six boxes together. DataView1DSStateChange relies on this when it looks at
// DBEditEh1 alone, so a box added to the panel belongs here too.
void Tfrm_TransType::setBoxesReadOnly(bool on) {
    DBEditEh1->setReadOnly(on);
    DBEditEh2->setReadOnly(on);
    DBNumberEditEh3->setReadOnly(on);
    DBNumberEditEh1->setReadOnly(on);
    DBNumberEditEh2->setReadOnly(on);
    DBCheckBoxEh1->setReadOnly(on);
}

void Tfrm_TransType::FormCreate() {
    const LoginContext login = LoginContext::Read();
    // Kept in members because cdsBeforePost writes them into changed rows later on.
    LoginSite = login.site;
    EmployeeName = login.employeeName;
    EmployeeCode = login.employeeCode;
    // Decided before the list opens. Other sites can still read it, and Button3Click passes on the
    // ReadOnlySite message for them.
    if (LoginSite != Headquarters) cds->setReadOnly(true);
    cds->setCommandText(ListQuery);
    cds->open();
}

// Puts the cursor in the code box and sets the type enabled with all amounts at zero. Code and
// name stay empty for the operator to type.
void Tfrm_TransType::cdsAfterInsert() {
    if (DBEditEh1->isVisible()) DBEditEh1->setFocus(Qt::OtherFocusReason);
    cds->setValue(QStringLiteral("BL_OPEN"), 1);
    cds->setValue(QStringLiteral("CUR_MONEY"), 0);
    cds->setValue(QStringLiteral("START_MONEY"), 0);
    cds->setValue(QStringLiteral("CHARGE_FEE"), 0);
}

// Stamps an existing row with who changed it, where and when, using server time so that
// workstation clocks do not matter. The values are set before the post and so belong to the same
// change. A new row is not stamped, and the result is true in both cases, so this handler does not
// refuse a post.
bool Tfrm_TransType::cdsBeforePost() {
    if (cds->state() == DataSetState::Edit) {
        cds->setValue(QStringLiteral("MODIFIER"), EmployeeName);
        cds->setValue(QStringLiteral("MODIFIER_CODE"), EmployeeCode);
        cds->setValue(QStringLiteral("MODIFY_SITE"), LoginSite);
        cds->setValue(QStringLiteral("MODIFY_DATE"), GetServerDateTime());
    }
    return true;
}

void Tfrm_TransType::cdsAfterScroll() {
    // update() only queues a repaint, and Qt merges repeated requests, so moving over many rows
    // stays cheap.
    DataView1->DataViewGrid->viewport()->update();
}

// Acts only when the lock does not fit the state. Browse to Edit finds DBEditEh1 locked and opens
// the boxes; Edit to Insert finds it open and changes nothing; back in Browse they lock again.
// Other states leave the boxes as they are.
void Tfrm_TransType::DataView1DSStateChange() {
    const DataSetState state = cds->state();
    if ((state == DataSetState::Edit || state == DataSetState::Insert) && DBEditEh1->isReadOnly())
        setBoxesReadOnly(false);
    else if (state == DataSetState::Browse && !DBEditEh1->isReadOnly())
        setBoxesReadOnly(true);
}

void Tfrm_TransType::DataView1DataViewGridGetCellParams(DBGridCellParams& params) {
    // A null flag converts to 0, so a type without a value is painted red like a disabled one.
    if (params.value(QStringLiteral("BL_OPEN")).toInt() == 0) params.background = QColor(255, 0, 0);
}

bool Tfrm_TransType::DataView1DataViewGridKeyDown(QKeyEvent* event) {
    // CHARGE_FEE is the last column that typeColumns builds; if the column order changes, this
    // name has to follow.
    return EnterOnLastColumn(this, DataView1->DataViewGrid, event, QStringLiteral("CHARGE_FEE"),
                             QStringLiteral("BALANCE_CODE"));
}

// The two boxes passed here hold START_MONEY and CHARGE_FEE; the default amount in DBNumberEditEh3
// is not among them. The grid's key handler is passed along as well, so both routes treat Enter in
// the grid alike.
bool Tfrm_TransType::FormKeyDown(QKeyEvent* event) {
    // Enter in either amount box posts the type and starts the next one.
    return ListKeyDown(event, DataView1->DataViewGrid, [this](QKeyEvent* e) { return DataView1DataViewGridKeyDown(e); },
                       {DBNumberEditEh1, DBNumberEditEh2});
}

void Tfrm_TransType::Button3Click() {
    // Works on the rows selected in the grid, not just on the current one.
    SetFlagOnSelection(this, DataView1->DataViewGrid, QStringLiteral("BL_OPEN"), ReadOnlySite);
}

void Tfrm_TransType::Button1Click() {
    // The grid goes along with cds, as it is where a value may still be in the middle of being
    // typed.
    SaveChanges::Save(*cds, DataView1->DataViewGrid, this);
}
