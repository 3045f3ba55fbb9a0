/*
 * Gives forms their common ways of working: actions whose exceptions become a warning, queries,
 * saving in a transaction, row walks with progress, login data and the dropping of untouched
 * appended rows. Saving and the grid helpers go through SaveChanges::Store, which takes typed text
 * out of the editors, drops a row nobody filled in and posts what remains. That drop relies on a
 * snapshot, so AppendedRows::Watch has to be called on a data set before its inserts.
 * ContextBinder tells a form which view, data set and buttons belong to the page being shown.
 */
#include "uformservices.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "ucommon.h"
#include "uhostcontext.h"
#include "ufrm_Basic.h"
#include "ufrm_Progress.h"

#include <platform/abort.h>
#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTabWidget>
#include <exception>
#include <optional>

using platform::ClientDataSet;
using platform::MessageService;

namespace {

QString captionOf(QWidget* form) {
    return form ? form->windowTitle() : QString();
}

QString errorText(const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("未知错误") : text;
}

// True only when the action ran to its end. An Abort is swallowed without a message, a
// std::exception is shown with the suffix added, and an exception of another type passes through
// to the caller.
bool runGuarded(QWidget* form, const std::function<void()>& action, bool busy, const QString& suffix = QString()) {
    std::optional<platform::BusyCursor> cursor;
    if (busy) cursor.emplace();
    try {
        action();
        return true;
    } catch (const platform::Abort&) {
        // A before-post check refused and has said why.
    } catch (const std::exception& e) {
        // The busy cursor has to go before the message, which would otherwise be shown under it.
        cursor.reset();
        ShowError(form, errorText(e) + suffix);
    }
    return false;
}

}  // namespace

void ShowError(QWidget* form, const QString& text) {
    MessageService::instance().warning(QStringLiteral("详细：") + text, captionOf(form));
}

bool Guarded(QWidget* form, const std::function<void()>& action, const QString& suffix) {
    return runGuarded(form, action, true, suffix);
}

// Quiet concerns the busy cursor only; errors are still shown.
bool GuardedQuiet(QWidget* form, const std::function<void()>& action) {
    return runGuarded(form, action, false);
}

bool RunQuery(QWidget* form, QWidget* workPanel, ClientDataSet* dataSet, const QString& sql) {
    return Guarded(form, [&] {
        // Takes the focus off the control in use, so that its focus-out handling runs before the
        // rows are closed.
        if (workPanel) workPanel->setFocus(Qt::OtherFocusReason);
        dataSet->close();
        dataSet->setCommandText(sql);
        dataSet->open();
    });
}

// ------------------------------------------------------------------ transaction

ScopedTransaction::ScopedTransaction(ClientDataSet& dataSet) : m_dataSet(dataSet) {
    m_dataSet.startTransaction();
    // Reached only if the start succeeded. If it throws, the object was never constructed and the
    // destructor does not run.
    m_open = true;
}

ScopedTransaction::~ScopedTransaction() {
    if (!m_open) return;
    // The destructor may run while another exception is on its way, and a second one leaving it
    // would end the program.
    try {
        if (m_dataSet.inTransaction()) m_dataSet.rollback();
    } catch (...) {
        // The connection is gone; the server ends the transaction with the session.
    }
}

void ScopedTransaction::commit() {
    // If the commit throws, m_open stays true and the destructor rolls back whatever is still in
    // transaction.
    m_dataSet.commit();
    m_open = false;
}

// ------------------------------------------------------------------ save

bool SaveChanges::CommitGridEditor(platform::DBGridEh& grid) {
    QWidget* focus = QApplication::focusWidget();
    QWidget* editor = nullptr;
    // The in-place editor is a child of the grid's viewport (or inside such a child).
    for (QWidget* w = focus; w && w != &grid; w = w->parentWidget()) {
        if (w->parentWidget() == grid.viewport()) {
            editor = w;
            break;
        }
    }
    if (!editor) return false;
    // commitData/closeEditor are the view's protected slots; reach them by name.
    QMetaObject::invokeMethod(&grid, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
    // Closing comes after committing, since the editor still has to hold the value when it is
    // read; NoHint asks the view for no further step, such as editing the next cell.
    QMetaObject::invokeMethod(&grid, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    return true;
}

void SaveChanges::CommitFocusedControl(QWidget* form) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !form || !form->isAncestorOf(focus)) return;
    // The focus can be on a widget inside the box, so the climb looks for the nearest number or
    // look-up box around it and stops at the form.
    for (QWidget* w = focus; w && w != form; w = w->parentWidget()) {
        if (auto* number = qobject_cast<platform::DBNumberEditEh*>(w)) {
            // Hands the box its own text again, so the text is processed without the focus having
            // to leave.
            number->setText(number->text());
            return;
        }
        if (auto* lookup = qobject_cast<platform::DBLookupComboboxEh*>(w)) {
            if (!lookup->isReadOnly()) lookup->setText(lookup->text());
            return;
        }
    }
}

bool SaveChanges::Store(ClientDataSet& cds, platform::DBGridEh* grid, QWidget* form) {
    // Typed text must reach the record before the row is compared with its snapshot; otherwise a
    // new row with its first value still in an editor would count as untouched and be dropped.
    if (grid) CommitGridEditor(*grid);
    CommitFocusedControl(form);
    // A dropped row and a data set that is not being edited both count as stored, because nothing
    // is left to post.
    if (AppendedRows::DropUntouched(cds) || !cds.isEditing()) return true;
    return cds.tryPost();
}

bool SaveChanges::Save(ClientDataSet& cds, platform::DBGridEh* grid, QWidget* form, const QString& failureSuffix) {
    bool stored = false;
    // Two results are checked: GuardedQuiet tells whether Store threw, and stored whether the post
    // was accepted.
    if (!GuardedQuiet(form, [&] { stored = Store(cds, grid, form); }) || !stored) return false;
    if (cds.changeCount() == 0) {
        MessageService::instance().warning(NothingToSave, captionOf(form));
        return false;
    }
    // All or nothing: a refusal rolls the transaction back, and the log goes back to exactly what
    // was pending, so nothing is half-written and nothing typed is lost.
    const platform::DataPacket before = cds.data(true);
    QString failure;
    {
        platform::BusyCursor busy;
        try {
            ScopedTransaction transaction(cds);
            cds.applyUpdates(0);
            transaction.commit();
        } catch (const std::exception& e) {
            // The transaction object is already destroyed here, so the rollback has been tried.
            // Only the text is kept, as the message has to wait until the busy cursor is gone.
            failure = errorText(e);
        }
    }
    // Guarded on its own, so that an error while putting the pending changes back does not keep
    // the original failure from being shown below.
    if (!failure.isEmpty()) GuardedQuiet(form, [&] { cds.setData(before); });
    if (!failure.isEmpty()) {
        ShowError(form, failure + failureSuffix);
        return false;
    }
    MessageService::instance().information(Saved, captionOf(form));
    return true;
}

// True means the key has been dealt with, which includes a row that could not be stored: the
// cursor then stays on it. False leaves the key to the caller.
bool EnterOnLastColumn(QWidget* form, platform::DBGridEh* grid, const QKeyEvent* event, const QString& lastField,
                       const QString& firstField) {
    const QModelIndex current = grid->currentIndex();
    if (!IsEnterKey(event) || !current.isValid() || grid->column(current.column()).fieldName != lastField) return false;
    ClientDataSet* cds = grid->dataSet();
    if (!cds || !SaveChanges::Store(*cds, grid, form)) return true;
    cds->next();
    const int first = grid->columnOfField(firstField);
    if (first >= 0 && grid->currentRow() >= 0) grid->setCurrentIndex(grid->model()->index(grid->currentRow(), first));
    return true;
}

void SetFlagOnSelection(QWidget* form, platform::DBGridEh* grid, const QString& field, const QString& readOnlyMessage) {
    ClientDataSet* cds = grid->dataSet();
    if (!cds) return;
    if (cds->readOnly()) {
        MessageService::instance().warning(readOnlyMessage, captionOf(form));
        return;
    }
    // The record being edited is stored before the walk over the selection; if it is refused, no
    // row gets the flag.
    if (!SaveChanges::Store(*cds, grid, form)) return;
    // A refused row stops the walk; its check has said why.
    GuardedQuiet(form, [&] { SetFlagOnSelectedRows(*grid, field, 1); });
    // Repaints after a stopped walk as well, since rows before the refused one may have been
    // changed.
    grid->viewport()->update();
}

QStringList DistinctValues(ClientDataSet& dataSet, const QString& field, const QString& first) {
    // The given first entry leads the list and is not repeated when a row holds it too: first A
    // with the rows B, A, B, C gives A, B, C.
    QStringList values{first};
    for (int row = 0; row < dataSet.recordCount(); ++row) {
        const QString value = dataSet.valueAt(row, dataSet.fieldIndex(field)).toString();
        if (!values.contains(value)) values << value;
    }
    return values;
}

QStringList FilteredValues(ClientDataSet& dataSet, const QString& field, const QString& filter) {
    // Switches the filter off and empties it on every way out. A filter set before the call is not
    // brought back, so the caller must set its own again.
    struct Off {
        ClientDataSet& ds;
        ~Off() {
            ds.setFiltered(false);
            ds.setFilter(QString());
        }
    } off{dataSet};
    dataSet.setFilter(filter);
    dataSet.setFiltered(true);
    QStringList values;
    for (int row = 0; row < dataSet.recordCount(); ++row)
        values << dataSet.valueAt(row, dataSet.fieldIndex(field)).toString();
    return values;
}

void SetColumnsEditable(platform::DBGridEh* grid, const QStringList& fields, bool editable) {
    for (const QString& field : fields) {
        const int c = grid->columnOfField(field);
        // Skips fields without a column and columns already in the wanted state: for editable =
        // true, a readOnly of false differs from it and nothing is done.
        if (c < 0 || grid->column(c).readOnly != editable) continue;
        platform::DBGridColumn column = grid->column(c);
        column.readOnly = !editable;
        grid->setColumn(c, column);
    }
}

// ------------------------------------------------------------------ login

LoginContext LoginContext::Read() {
    LoginContext c;
    c.site = GetGlobalValue(QStringLiteral("site"));
    c.employeeName = GetGlobalValue(QStringLiteral("employeeName"));
    c.employeeCode = GetGlobalValue(QStringLiteral("employeeCode"));
    c.computerId = GetGlobalValue(QStringLiteral("ComputerID"));
    c.userType = GetGlobalValue(QStringLiteral("userType"));
    c.financeCenter = GetGlobalValue(QStringLiteral("FinanceCenter"));
    ClientDataSet* loginSite = nullptr;
    try {
        loginSite = GetGlobalDataSet(QStringLiteral("loginSite"));
    } catch (const std::exception&) {
        // A host without the login's site row: the values above are all there is.
    }
    // Without an active site row the site fields stay empty, no level is chosen below, and the
    // global values read above still stand.
    if (loginSite && loginSite->active()) {
        c.siteType = loginSite->asString(QStringLiteral("type"));
        c.superiorSite = loginSite->asString(QStringLiteral("SUPERIOR_SITE"));
        c.superiorFinanceCenter = loginSite->asString(QStringLiteral("SUPERIOR_FINANCE_CENTER"));
        c.superiorTwoFinanceCenter = loginSite->asString(QStringLiteral("SUPERIOR_TWO_FINANCE_CENTER"));
    }
    // Each text contains the next one, so the longest must be tested first: 二级财务中心 gives 1, 财务中心
    // gives 2 and any other 中心 gives 3. Tested the other way round, all of them would give 3.
    if (c.siteType.contains(QStringLiteral("二级财务中心")))
        c.siteLevel = 1;
    else if (c.siteType.contains(QStringLiteral("财务中心")))
        c.siteLevel = 2;
    else if (c.siteType.contains(QStringLiteral("中心")))
        c.siteLevel = 3;
    return c;
}

// ------------------------------------------------------------------ exit

void SetResolveOnExit(platform::DBLookupComboboxEh* box, bool on) {
    // Kept as a dynamic property on the box, so whatever reads the switch has to use exactly this
    // name.
    box->setProperty("resolveOnExit", on);
}

// ------------------------------------------------------------------ work contexts

namespace {

// The QPointers become null when their object is destroyed, so a later show passes on null instead
// of a dangling pointer.
struct PageContext {
    QPointer<TDataView> view;
    QPointer<ClientDataSet> dataSet;
    QPointer<QAbstractButton> query, save;
};

// Registers a context when its page (or the form) is shown.
class ContextBinder : public QObject {
public:
    ContextBinder(Tfrm_Basic* form, QWidget* shown, PageContext context)
        : QObject(shown), m_form(form), m_context(std::move(context)) {
        // As a child of the shown widget the binder lives exactly as long as it is needed, which
        // is why BindPage and BindForm keep no pointer to it.
        shown->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Runs at each show, so returning to a tab makes its context the current one again.
        if (event->type() == QEvent::Show && watched == parent() && m_form)
            m_form->SetWorkContext(m_context.view, m_context.dataSet, m_context.query, m_context.save);
        // The event is only observed; the widget still has to handle it.
        return false;
    }

private:
    QPointer<Tfrm_Basic> m_form;
    PageContext m_context;
};

}  // namespace

// The page control is not needed: it shows a page when its tab is chosen, and that show event is
// what the binder waits for.
void BindPage(Tfrm_Basic* form, QTabWidget*, QWidget* page, TDataView* view, ClientDataSet* dataSet,
              QAbstractButton* queryButton, QAbstractButton* saveButton) {
    new ContextBinder(form, page, PageContext{view, dataSet, queryButton, saveButton});
}

void BindForm(Tfrm_Basic* form, TDataView* view, ClientDataSet* dataSet, QAbstractButton* queryButton,
              QAbstractButton* saveButton) {
    new ContextBinder(form, form, PageContext{view, dataSet, queryButton, saveButton});
}

// ------------------------------------------------------------------ row walker

RowWalker::RowWalker(ClientDataSet& dataSet, const QString& caption, int rowsPerStep)
    : m_dataSet(dataSet), m_caption(caption), m_rowsPerStep(rowsPerStep > 0 ? rowsPerStep : 100) {}

void RowWalker::Run(const std::function<bool(ClientDataSet&)>& step, int extraSteps) {
    // Integer division: 250 rows at 100 per step give 2, and with one extra step the total is 3.
    // The loop below steps at rows 0, 100 and 200.
    ShowProgress(nullptr, m_caption, m_caption, m_dataSet.recordCount() / m_rowsPerStep + extraSteps);
    platform::BusyCursor busy;
    m_dataSet.disableControls();
    // Ends the progress display and enables the controls on each way out, whether the walk
    // finishes, is stopped by step or throws.
    struct Cleanup {
        ClientDataSet& ds;
        ~Cleanup() {
            StepProgress(QString(), -2);
            ds.enableControls();
        }
    } cleanup{m_dataSet};
    // The grid's sort would move rows while they change.
    if (!m_dataSet.indexName().isEmpty()) {
        // The grid's sort index is deleted, while an index of another name is only deselected.
        if (m_dataSet.hasIndex(QStringLiteral("SortIndexEh"))) m_dataSet.deleteIndex(QStringLiteral("SortIndexEh"));
        m_dataSet.setIndexName(QString());  // natural order: no index moves a row it changes
    }
    int row = 0;
    for (m_dataSet.first(); !m_dataSet.eof(); m_dataSet.next(), ++row) {
        // A false result ends the walk on the current row. The loop calls next itself, so step
        // should leave the data set on the row it was given.
        if (!step(m_dataSet)) break;
        if (row % m_rowsPerStep == 0) StepProgress(QString(), -1);
    }
}

// ------------------------------------------------------------------ appended rows

namespace {

// The appended row's values after its after-insert steps, kept on the data set.
class AppendedSnapshot : public QObject {
public:
    using QObject::QObject;
    QVariantList values;
    // False while an insert is still being set up and after one made with the controls disabled;
    // the values then belong to an earlier row.
    bool valid = false;
};

AppendedSnapshot* snapshotOf(const ClientDataSet& ds) {
    // The snapshot is found as a direct child of the data set, so it is destroyed with it and
    // needs no separate table.
    return ds.findChild<AppendedSnapshot*>(QString(), Qt::FindDirectChildrenOnly);
}

QVariantList recordValues(const ClientDataSet& ds) {
    QVariantList values;
    const int fields = ds.fieldCount();
    values.reserve(fields);
    // By position: this runs after every insert, an import's too.
    for (int f = 0; f < fields; ++f) values.append(ds.fieldValue(f));
    return values;
}

}  // namespace

void AppendedRows::Watch(ClientDataSet* dataSet) {
    // A second call does nothing, so the insert handler is wrapped only once.
    if (!dataSet || snapshotOf(*dataSet)) return;
    auto* snapshot = new AppendedSnapshot(dataSet);
    // The handler present now is kept and called from the new one. A form must therefore set its
    // own afterInsert before Watch, because assigning it later would remove the snapshot step.
    auto inner = dataSet->afterInsert;
    dataSet->afterInsert = [inner, snapshot](ClientDataSet& ds) {
        // Cleared before the inner handler runs, so if that throws, the new row is not compared
        // with an older row's values.
        snapshot->valid = false;
        // Runs before the snapshot, so defaults filled in here, such as a preset date, do not
        // count as typed input.
        if (inner) inner(ds);
        // A batch with the controls disabled (an import, the refused rows brought back) posts
        // each row it appends itself: nothing to drop later, no snapshot to take.
        if (ds.state() == platform::DataSetState::Insert && !ds.controlsDisabled()) {
            snapshot->values = recordValues(ds);
            snapshot->valid = true;
        }
    };
}

bool AppendedRows::IsUntouched(const ClientDataSet& dataSet) {
    // A cancel on its way moves the view's current row too: that is no leaving.
    if (dataSet.state() != platform::DataSetState::Insert || dataSet.cancellingInsert()) return false;
    AppendedSnapshot* snapshot = snapshotOf(dataSet);
    // Values are compared, not keystrokes: a field changed and then set back to its default still
    // leaves the row untouched.
    return snapshot && snapshot->valid && recordValues(dataSet) == snapshot->values;
}

bool AppendedRows::DropUntouched(ClientDataSet& dataSet) {
    if (!IsUntouched(dataSet)) return false;
    dataSet.cancel();
    return true;
}

void AppendedRows::DropOnLeave(platform::DBGridEh* grid) {
    // Takes the place of any handler set on the grid before. The data set is looked up at each
    // move, so the handler still works after the grid has been given another one.
    grid->beforeRowChange = [grid](int) {
        if (ClientDataSet* ds = grid->dataSet()) DropUntouched(*ds);
    };
}
