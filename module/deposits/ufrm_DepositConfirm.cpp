/*
 * Lists the unconfirmed deposits of the user's center and saves the ones the user ticks as
 * confirmed. Button2Click fills cds, and a tick changes BL_CONFIRM in the local row. Key presses
 * and mouse moves post that row, and cdsBeforePost stamps the confirming employee and site on it.
 * Button3Click sends the collected changes in one transaction and then drops the confirmed rows
 * from the local list without deleting them on the server.
 */
#include "ufrm_DepositConfirm.h"

#include "frame_DataView.h"
#include "formscaffold.h"
#include "frame_Panel.h"
#include "uformservices.h"
#include "ucommon.h"
#include "usqltext.h"
#include "udm_GlobalData.h"
#include "uhostcontext.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

using platform::DBGridColumn;
using platform::DBGridFooter;
using platform::MessageService;

QPointer<Tfrm_DepositConfirm> frm_DepositConfirm;

namespace {

// The grid as designed: only the tick is editable.
QList<DBGridColumn> gridColumns() {
    // The tick and the site name must stay the first two columns, because buildLayout freezes two.
    // The amount column carries a caption footer and a sum footer.
    return {
        DBGridColumn::checkColumn(QStringLiteral("BL_CONFIRM"), QStringLiteral("确认"), 40),
        DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("存款网点"), 140).readOnlyColumn(),
        DBGridColumn(QStringLiteral("BALANCE_MAN"), QStringLiteral("存款人"), 80).readOnlyColumn(),
        DBGridColumn(QStringLiteral("BALANCE_MAN_CODE"), QStringLiteral("存款人编号"), 90).readOnlyColumn(),
        DBGridColumn(QStringLiteral("BALANCE_DATE"), QStringLiteral("存款日期"), 140).readOnlyColumn(),
        DBGridColumn(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("存款金额"), 100)
            .format(QStringLiteral("#,##0.00"))
            .readOnlyColumn()
            .withFooters({DBGridFooter::staticText(QStringLiteral("总金额")), DBGridFooter::sum()}),
        DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 240).readOnlyColumn(),
    };
}

}  // namespace

Tfrm_DepositConfirm::Tfrm_DepositConfirm(QWidget* owner) : Tfrm_BasicBoot(owner) {
    setObjectName(QStringLiteral("frm_DepositConfirm"));
    SetCaption(FormCaption);
    cds = new platform::ClientDataSet(this);
    cds->setObjectName(QStringLiteral("cds"));
    // Only ticks are changed here: no deposit is added or removed through this list.
    cds->setAllowedOperations(platform::Operation::Modify);
    // Hooked up before any data can be loaded, so no row is posted without the confirmer's
    // details.
    cds->beforePost = [this](platform::ClientDataSet& ds) { return cdsBeforePost(ds); };
    buildLayout();
    InitializeForm();
    frm_DepositConfirm = this;
    FormCreate();
}

Tfrm_DepositConfirm::~Tfrm_DepositConfirm() {
    // Cleared only if no later form has taken the pointer over.
    if (frm_DepositConfirm == this) frm_DepositConfirm = nullptr;
}

void Tfrm_DepositConfirm::buildLayout() {
    QVBoxLayout* layout = NewFormLayout(this);
    auto* row = new QHBoxLayout;
    std::tie(TopPanel, WorkPanel1) = NewTopPanel(layout, QStringLiteral("TopPanel"), TopPanelStyle::Strip, row);

    row->setSpacing(6);
    DBLookupComboboxEh3 =
        NewSiteLookup(TopPanel, QStringLiteral("DBLookupComboboxEh3"), {QStringLiteral("网点编号"), 80},
                      {QStringLiteral("网点名称"), 140}, {QStringLiteral("所属网点"), 140});
    DBLookupComboboxEh3->setIndexField(QStringLiteral("SITE_CODE"));
    DBLookupComboboxEh3->setMinimumWidth(160);
    AddCaptioned(row, QStringLiteral("存款网点"), DBLookupComboboxEh3);

    std::tie(GroupBox1, DBDateTimeEditEh1, DBDateTimeEditEh2) =
        NewDateRangeBox(TopPanel, QStringLiteral("GroupBox1"), QStringLiteral("查询日期范围(7天以内)"),
                        QStringLiteral("DBDateTimeEditEh1"), QStringLiteral("DBDateTimeEditEh2"));
    row->addWidget(GroupBox1);

    Button1 = NewButton(TopPanel, QStringLiteral("Button1"), QStringLiteral("批量确认"), Qt::StrongFocus);
    Button2 = NewButton(TopPanel, QStringLiteral("Button2"), QStringLiteral("查询"), Qt::StrongFocus);
    // Hidden but still needed: BindForm below receives this button and Button3, and their click
    // handlers run the query and the save.
    Button2->setVisible(false);
    Button3 = NewButton(TopPanel, QStringLiteral("Button3"), QStringLiteral("保存"), Qt::StrongFocus);
    Button3->setVisible(false);
    row->addWidget(Button1);
    row->addWidget(Button2);
    row->addWidget(Button3);
    row->addStretch(1);

    DataView1 = new TDataView(this, QStringLiteral("DataView1"));
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    grid->setColumns(gridColumns());
    grid->setEditable(true);
    grid->setFrozenCols(2);
    DataView1->SetDataSet(cds);
    layout->addWidget(DataView1, 1);
    // A tick is posted as soon as the mouse moves on, so the grid needs every move.
    grid->setMouseTracking(true);
    grid->viewport()->setMouseTracking(true);
    grid->viewport()->installEventFilter(this);
    // The frozen columns, the tick among them, are drawn by a widget of their own, so the filter
    // on the main viewport misses moves over them. In a scroll area mouse events arrive at the
    // viewport, hence the second filter on it.
    if (QWidget* frozen = grid->frozenView()) {
        frozen->setMouseTracking(true);
        frozen->installEventFilter(this);
        if (auto* view = qobject_cast<QAbstractScrollArea*>(frozen)) {
            view->viewport()->setMouseTracking(true);
            view->viewport()->installEventFilter(this);
        }
    }

    // A tick from the keyboard is posted at once, as a mouse tick is when the mouse moves on;
    // the row would otherwise stay in edit with the grid locked.
    grid->onKeyDown = [this](QKeyEvent* e) { return DataView1DataViewGridKeyDown(e); };
    BindForm(this, DataView1, cds, Button2, Button3);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void Tfrm_DepositConfirm::FormCreate() {
    const LoginContext login = LoginContext::Read();
    m_site = login.site;
    m_employeeName = login.employeeName;
    m_employeeCode = login.employeeCode;
    m_computerId = login.computerId;
    // Without the global data module the site box simply gets no list, and the form still opens.
    if (dm_GlobalData) DBLookupComboboxEh3->setListSource(dm_GlobalData->ds_site);
    ShowWholeDay(DBDateTimeEditEh1, DBDateTimeEditEh2, QDate::currentDate());
}

bool Tfrm_DepositConfirm::FormKeyDown(QKeyEvent* event) {
    // The box's own key handler runs after the form has moved the focus on.
    const bool inSiteBox = QApplication::focusWidget() == DBLookupComboboxEh3;
    // The base handler may move the focus, which is why inSiteBox was determined beforehand. Its
    // result is returned unchanged; the site box gets only the keys that the base did not use up.
    const bool spent = Tfrm_BasicBoot::FormKeyDown(event);
    if (!spent && inSiteBox) DBLookupComboboxEh3KeyDown(event);
    return spent;
}

// Posts a pending tick on a mouse move but does not swallow the event; the base class decides
// whether it goes on to the grid.
bool Tfrm_DepositConfirm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) DataView1DataViewGridMouseMove();
    return Tfrm_BasicBoot::eventFilter(watched, event);
}

// Enter turns the typed text into a site, so that a query started afterwards filters by a resolved
// name.
void Tfrm_DepositConfirm::DBLookupComboboxEh3KeyDown(QKeyEvent* event) {
    if (IsEnterKey(event)) ResolveLookupText(*DBLookupComboboxEh3);
}

// Both ends of the date range are included. Only rows of type 存款 with BL_CONFIRM=0 match, so saved
// rows do not come back with the next query, and 中心代存款 rows written by the center's own dialog do
// not appear. An empty site adds no condition and lists all sites of the center.
QString Tfrm_DepositConfirm::QueryText(const QString& startText, const QString& endText, const QString& center,
                                       const QString& site) {
    SqlText sql(
        u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/GUID,BALANCE_DATE,REMARK,BALANCE_CONFIRM_MONEY,"
        u"SITE_NAME,BALANCE_MAN,BALANCE_MAN_CODE,BL_CONFIRM,CONFIRM_MAN,CONFIRM_MAN_CODE,CONFIRM_SITE "
        u"from tab_balance_detail where balance_date between ");
    sql.date(startText).add(u" and ").date(endText);
    sql.add(u" and BALANCE_TYPE='存款' and BL_CONFIRM=0 and center_name=").text(center);
    sql.when(!site.isEmpty(), [&](SqlText& s) { s.add(u" and site_name=").text(site); });
    return sql.add(u" order by balance_date,balance_order");
}

void Tfrm_DepositConfirm::Button2Click() {
    const QString start = DBDateTimeEditEh1->text();
    const QString end = DBDateTimeEditEh2->text();
    // A true result means the range was refused; the limit of 7 agrees with the caption of the
    // date box.
    if (CheckDateRange(start, end, 7, true)) return;
    RunQuery(this, nullptr, cds, QueryText(start, end, m_site, DBLookupComboboxEh3->text()));
}

// Ticks all selected rows at once. This changes the local list only; the server learns of it when
// Button3Click applies the changes.
void Tfrm_DepositConfirm::Button1Click() {
    if (!cds->active()) return;
    GuardedQuiet(this, [this] { SetFlagOnSelectedRows(*DataView1->DataViewGrid, QStringLiteral("BL_CONFIRM"), 1); });
}

// Handles a plain Space on a tick cell that the user may check and reports it as consumed. For
// another key, a modifier, no current cell or another column it returns false, which leaves the
// key to the grid.
bool Tfrm_DepositConfirm::DataView1DataViewGridKeyDown(QKeyEvent* event) {
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    const QModelIndex cell = grid->currentIndex();
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier || !cell.isValid() ||
        !grid->column(cell.column()).checkBox || !(grid->model()->flags(cell) & Qt::ItemIsUserCheckable))
        return false;
    // The state is read first and its opposite written: an unticked row goes to Checked, and a
    // second Space takes it back to Unchecked.
    const bool checked = grid->model()->data(cell, Qt::CheckStateRole).toInt() == Qt::Checked;
    grid->model()->setData(cell, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    if (cds->isEditing()) cds->tryPost();
    return true;
}

void Tfrm_DepositConfirm::DataView1DataViewGridMouseMove() {
    // Runs on every move over the grid, so it does nothing unless a row is being edited.
    if (cds->active() && cds->isEditing()) cds->tryPost();
}

// Runs inside the post, so the three fields are stored together with the tick; returning true lets
// the post continue.
bool Tfrm_DepositConfirm::cdsBeforePost(platform::ClientDataSet& dataSet) {
    dataSet.setValue(QStringLiteral("CONFIRM_MAN"), m_employeeName);
    dataSet.setValue(QStringLiteral("CONFIRM_MAN_CODE"), m_employeeCode);
    dataSet.setValue(QStringLiteral("CONFIRM_SITE"), m_site);
    return true;
}

// Saves in stages: post the open row, stop if nothing has changed, apply the changes in a
// transaction, then clean up the local list. A row that cannot be posted ends the save before
// anything is sent.
void Tfrm_DepositConfirm::Button3Click() {
    MessageService& box = MessageService::instance();
    // A tick still in edit (no mouse move since) belongs to this save.
    if (cds->active() && cds->isEditing() && !cds->tryPost()) return;
    if (!cds->active() || cds->changeCount() == 0) {
        box.warning(QStringLiteral("详细：没有任何数据！"), Caption());
        return;
    }
    platform::BusyCursor busy;
    DataView1->SetDataSet(nullptr);
    // Puts the dataset back on the grid on every way out, including the early return after a
    // failed save. It stays detached meanwhile so that the grid does not follow the cursor through
    // the loop below.
    struct Reattach {
        TDataView* view;
        platform::ClientDataSet* ds;
        ~Reattach() { view->SetDataSet(ds); }
    } reattach{DataView1, cds};

    // All ticks or none: the server takes the change log in one transaction here, and on a
    // refusal the list goes back to exactly what the user had ticked.
    const platform::DataPacket before = cds->data(true);
    const bool applied = GuardedQuiet(this, [this] {
        ScopedTransaction transaction(*cds);
        cds->applyUpdates(0);
        transaction.commit();
    });
    if (!applied) {
        cds->setData(before);
        return;
    }
    const bool listed = GuardedQuiet(this, [&] {
        // Confirmed rows leave the list; merging keeps the removal local, so the delete
        // is allowed only for these moments.
        struct LocalRemoval {
            platform::ClientDataSet* ds;
            // Takes the delete permission away again even if the loop throws, so the user cannot
            // remove deposits from the list afterwards.
            ~LocalRemoval() { ds->setAllowedOperations(platform::Operation::Modify); }
        } removal{cds};
        cds->setAllowedOperations(platform::Operation::Modify | platform::Operation::Delete);
        cds->first();
        // Deleting brings the following row under the cursor, so next is called only for rows that
        // stay. With flags 1, 0, 1 the first row is deleted, the second is stepped over, the third
        // is deleted, and the row with 0 remains.
        while (!cds->eof()) {
            if (cds->asInteger(QStringLiteral("BL_CONFIRM")) == 1)
                cds->deleteRecord();
            else
                cds->next();
        }
        // Makes the shortened list the new starting point, so the removals no longer count as
        // changes and the next save does not send them as deletes.
        cds->mergeChangeLog();
        box.information(QStringLiteral("详细：数据保存成功！"), Caption());
    });
    // The removals were only for the list: none may stay in the log for a later save.
    if (!listed) GuardedQuiet(this, [this] { cds->cancelUpdates(); });
}
