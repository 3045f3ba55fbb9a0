#pragma once
// The services every form's handlers stand on, so a handler holds only its own steps:
//   Guarded      busy cursor 102, "详细：" + the error's text from any failure, cursor back
//   RunQuery     a lookup being typed commits (focus to the work panel), close, text, open
//   SaveChanges  what is typed is stored and posted, the change log applied, "数据保存成功"
//   ScopedTransaction  a server transaction that rolls back unless committed
//   LoginContext the login's values, read once
//   OnExit       the exit of a data-aware box; site look-ups resolve their text on exit
//   BindPage     a shown page registers its view, data set, query and save buttons
//   RowWalker    batch work over every row: controls off, sort index dropped, progress, cancel
//   AppendedRows an appended row nobody touched goes on Escape, on leaving and before a save

#include "balance_framework_export.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

class QAbstractButton;
class QKeyEvent;
class QTabWidget;
class QWidget;
class TDataView;
class Tfrm_Basic;

namespace platform {
class ClientDataSet;
class DBGridEh;
class DBLookupComboboxEh;
class DBNumberEditEh;
}  // namespace platform

// The standard message of a failure, shown in a warning box with the form's caption.
BALANCE_FRAMEWORK_EXPORT void ShowError(QWidget* form, const QString& errorText);

// Runs `action` under the busy cursor. A failure shows "详细：" + its text with the form's
// caption (an abandoned post has shown its own message and shows nothing more); the cursor is
// restored either way. A suffix follows the error's text ("存款失败！"). True when the action ran
// through.
BALANCE_FRAMEWORK_EXPORT bool Guarded(QWidget* form, const std::function<void()>& action,
                                      const QString& suffix = QString());
// The same without the busy cursor, for handlers that open dialogs of their own.
BALANCE_FRAMEWORK_EXPORT bool GuardedQuiet(QWidget* form, const std::function<void()>& action);

// A query: the focus goes to the work panel (or any control outside the boxes) so a box being
// typed in commits, then the data set is closed, given the text and opened, guarded.
BALANCE_FRAMEWORK_EXPORT bool RunQuery(QWidget* form, QWidget* workPanel, platform::ClientDataSet* dataSet,
                                       const QString& sql);

// A server transaction on the data set's connection that rolls back in its destructor unless
// committed.
class BALANCE_FRAMEWORK_EXPORT ScopedTransaction {
public:
    explicit ScopedTransaction(platform::ClientDataSet& dataSet);
    ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;
    void commit();

private:
    platform::ClientDataSet& m_dataSet;
    bool m_open = false;
};

// The save step of the list forms.
struct BALANCE_FRAMEWORK_EXPORT SaveChanges {
    static inline const QString NothingToSave = QStringLiteral("详细：没有任何数据！");
    static inline const QString Saved = QStringLiteral("详细：数据保存成功！");
    static inline const QString SaveFailedSuffix = QStringLiteral("数据保存失败！");

    // Writes an open in-place editor of the grid into its cell. True when one was open.
    static bool CommitGridEditor(platform::DBGridEh& grid);
    // Commits the focused control's text into its field.
    static void CommitFocusedControl(QWidget* form);
    // Stores what is being typed and posts it; an appended row nobody touched is dropped
    // instead. False when the before-post check refused (it has said why).
    static bool Store(platform::ClientDataSet& cds, platform::DBGridEh* grid, QWidget* form);
    // The save: store; "nothing to save" when the log is empty; apply with no error tolerance
    // inside one server transaction; success message or the server's text + suffix. On a
    // refusal nothing is written and every change stays pending. True when saved.
    static bool Save(platform::ClientDataSet& cds, platform::DBGridEh* grid, QWidget* form,
                     const QString& failureSuffix = SaveFailedSuffix);
};

// Enter in the grid's `lastField` column: what is typed is stored and posted, the cursor goes to
// the next row's `firstField` column. True when the key was this rule's (also when the post was
// refused: the row stays).
BALANCE_FRAMEWORK_EXPORT bool EnterOnLastColumn(QWidget* form, platform::DBGridEh* grid, const QKeyEvent* event,
                                                const QString& lastField, const QString& firstField);

// The batch flag of the list forms: sets `field` to 1 on every selected row, each row posted
// through the form's checks; a read-only list shows `readOnlyMessage` instead.
BALANCE_FRAMEWORK_EXPORT void SetFlagOnSelection(QWidget* form, platform::DBGridEh* grid, const QString& field,
                                                 const QString& readOnlyMessage);

// "全部" (or `first`) followed by each distinct value of the field, in row order.
BALANCE_FRAMEWORK_EXPORT QStringList DistinctValues(platform::ClientDataSet& dataSet, const QString& field,
                                                    const QString& first);
// The field's values of the rows the filter lets through ("" = every row); the filter is off
// again afterwards, also on failure.
BALANCE_FRAMEWORK_EXPORT QStringList FilteredValues(platform::ClientDataSet& dataSet, const QString& field,
                                                    const QString& filter);
// Makes the grid's columns of those fields editable or read-only.
BALANCE_FRAMEWORK_EXPORT void SetColumnsEditable(platform::DBGridEh* grid, const QStringList& fields, bool editable);

// What the login publishes, read once per form.
struct BALANCE_FRAMEWORK_EXPORT LoginContext {
    QString site;
    QString siteType;   // the loginSite row's type
    int siteLevel = 0;  // 1 二级财务中心, 2 财务中心, 3 中心, else 0 (tested in this order)
    QString superiorSite;
    QString superiorFinanceCenter;
    QString superiorTwoFinanceCenter;
    QString financeCenter;  // the global value "FinanceCenter"
    QString employeeName;
    QString employeeCode;
    QString computerId;
    QString userType;

    static LoginContext Read();
};

// Calls `handler` when the user leaves the box (a look-up, number or edit box: their `exited`).
template <class Box>
void OnExit(Box* box, const std::function<void()>& handler) {
    QObject::connect(box, &Box::exited, box, handler);
}
// Site look-ups made by NewSiteLookup resolve their text on exit; a form that resolves in its
// own exit handler (or never) turns that off.
BALANCE_FRAMEWORK_EXPORT void SetResolveOnExit(platform::DBLookupComboboxEh* box, bool on);

// A page of the tab widget that, when shown, makes its view, data set and buttons the form's
// work context. The form's first show registers the current page's context.
BALANCE_FRAMEWORK_EXPORT void BindPage(Tfrm_Basic* form, QTabWidget* pages, QWidget* page, TDataView* view,
                                       platform::ClientDataSet* dataSet, QAbstractButton* queryButton,
                                       QAbstractButton* saveButton);
// The work context of a form without pages, registered when the form is shown.
BALANCE_FRAMEWORK_EXPORT void BindForm(Tfrm_Basic* form, TDataView* view, platform::ClientDataSet* dataSet,
                                       QAbstractButton* queryButton, QAbstractButton* saveButton);

// Batch work over every row of a data set: its controls off, the grid's sort index dropped
// first so rows keep their place while they change, the progress window stepped every
// `rowsPerStep` rows, controls back on and the window closed in every case.
class BALANCE_FRAMEWORK_EXPORT RowWalker {
public:
    RowWalker(platform::ClientDataSet& dataSet, const QString& caption, int rowsPerStep = 100);
    // Calls `step` for each row from the first; `step` returning false cancels the walk.
    // Failures propagate after the clean-up (run it under Guarded).
    void Run(const std::function<bool(platform::ClientDataSet&)>& step, int extraSteps = 2);

private:
    platform::ClientDataSet& m_dataSet;
    QString m_caption;
    int m_rowsPerStep;
};

// Appended rows: the values an appended row had when its after-insert steps were done, so a row
// the user did not touch can go without a trace.
struct BALANCE_FRAMEWORK_EXPORT AppendedRows {
    // Watches the data set from now on (wraps its after-insert handler; install it after the
    // form's own handlers are set). Tfrm_Basic does this for its data sets at creation.
    static void Watch(platform::ClientDataSet* dataSet);
    // The data set is inserting a row whose values are still those it was appended with.
    static bool IsUntouched(const platform::ClientDataSet& dataSet);
    // Cancels such a row; true when there was one.
    static bool DropUntouched(platform::ClientDataSet& dataSet);
    // The grid drops it when the user moves to another row.
    static void DropOnLeave(platform::DBGridEh* grid);
};
