/*
 * Implements an editable in-memory table filled by a remote query, a packet or local field
 * definitions. Impl joins parts that share row slots: the store holds values, RowOrder the visible
 * rows with filter and index, ChangeLog the edits. Callers address rows by position, which sorting
 * and filtering change, while the code inside holds on to slots. An edit runs from edit() or
 * append() through setFieldValue(), which writes straight to the store, to post(), which logs and
 * places the row, or cancel(), which undoes it. applyUpdates() then sends the log to the server.
 */
#include <platform/clientdataset.h>
#include <platform/displayformat.h>

#include "changelog.h"
#include "columnstore.h"
#include "fieldcatalogue.h"
#include "roworder.h"
#include "storeloader.h"
#include "valuetext.h"
#include "viewnotifier.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {

namespace {

// Shared by all data sets, so a bookmark's epoch matches neither another data set nor an earlier
// load of the same one.
std::atomic<quint64> g_epochs{0};

// Tells whether an integer field would lose part of the value: 2.5 and the text "2.5" say yes;
// 2.0, "7", null and text that is no number say no.
bool needsFraction(const QVariant& v) {
    if (v.isNull()) return false;
    double d = 0;
    const int id = v.metaType().id();
    if (id == QMetaType::Double || id == QMetaType::Float) {
        d = v.toDouble();
    } else if (id == QMetaType::QString) {
        bool ok = false;
        v.toString().trimmed().toLongLong(&ok);
        if (ok) return false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok) return false;
    } else {
        return false;
    }
    // Infinity and NaN have no fraction to keep and answer false.
    return std::isfinite(d) && d != std::floor(d);
}

}  // namespace

// ====================================================================== Impl

struct ClientDataSet::Impl {
    explicit Impl(ClientDataSet* owner) : q(owner) {}

    ClientDataSet* q;
    RemoteServer* server = nullptr;
    QString commandText;
    int dbid = 0;
    bool readOnly = false;
    Operations ops = Operation::Insert | Operation::Modify | Operation::Delete;

    bool active = false;
    DataSetState state = DataSetState::Inactive;
    bool editModified = false;  // the record in edit has a changed field
    QString updateTable;
    quint64 epoch = 0;

    ColumnStore store;
    FieldCatalogue fields;
    // Both are built from store and fields, and members are constructed in declaration order, so
    // those two must stay above.
    RowOrder order{store, fields};
    ChangeLog log{store, fields};

    // cursor
    int cur = -1;
    // Being on the last record does not by itself set this: last() does, and so does a next() that
    // finds no further row.
    bool eof = true;

    // record in edit
    quint32 editSlot = 0;
    // The row's values when edit() began. Empty during an insert, which has nothing to go back to.
    Row editBackup;
    // Set while cancel() takes an appended record out of the view: views that move their
    // current row in reaction must not post the record being thrown away.
    bool cancellingInsert = false;
    // The record that was current before append(), held as a slot because its row number may
    // change; -1 when there was none.
    qint64 insertPrevSlot = -1;

    ViewNotifier views{q};

    // ------------------------------------------------------------ notifications
    bool beginReset() { return views.beginReset(); }
    // Takes back the value beginReset() returned, so each begin needs its end on the error paths
    // too.
    void endReset(bool began) { views.endReset(began, cur); }
    void rowChanged(int row) { views.rowChanged(row); }
    void currentChanged() { views.currentChanged(cur); }
    void setState(DataSetState s) {
        // Setting the same state again is silent; listeners hear of real changes only.
        if (state == s) return;
        state = s;
        Q_EMIT q->stateChanged(s);
        if (q->onStateChange) q->onStateChange(*q);
    }
    void fire(const Handler& h) {
        if (h) h(*q);
    }
    // A handler vetoes by returning false. Callers run this before they change anything, so the
    // Abort leaves the data set as it was; with no handler set the operation goes ahead.
    void runBefore(const BeforeHandler& h) {
        if (h && !h(*q)) throw Abort();
    }

    // ------------------------------------------------------------ view edits, notified
    void viewInsert(int pos, quint32 slot) {
        // The change to the order is passed in as a callback, so the notifier controls what views
        // are told before and after it. Changing the order directly would leave attached views
        // with old row numbers.
        views.rowInserted(pos, [&] { order.insertRow(pos, slot); });
    }
    void viewRemove(int pos) {
        views.rowRemoved(pos, [&] { order.removeRow(pos); });
    }
    void viewMove(int from, int to) {
        if (from != to) views.rowMoved(from, to, [&] { order.moveRow(from, to); });
    }

    // ------------------------------------------------------------ checks
    void requireActive() const {
        if (!active) throw DataSetError(QStringLiteral("数据集没有打开"));
    }
    void requireWritable(Operation op) const {
        requireActive();
        if (readOnly) throw DataSetError(QStringLiteral("数据集是只读的，不能修改"));
        if (!ops.testFlag(op)) {
            switch (op) {
            case Operation::Insert:
                throw DataSetError(QStringLiteral("数据集不允许新增记录"));
            case Operation::Modify:
                throw DataSetError(QStringLiteral("数据集不允许修改记录"));
            case Operation::Delete:
                throw DataSetError(QStringLiteral("数据集不允许删除记录"));
            }
        }
    }
    RemoteServer* requireServer() const {
        if (!server) throw DataSetError(QStringLiteral("数据集没有连接服务器"));
        return server;
    }
    bool editing() const { return state == DataSetState::Edit || state == DataSetState::Insert; }
    bool valid(int row, int f) const { return order.validRow(row) && f >= 0 && f < fields.count(); }
    // Wider than a slot number so that -1 can stand for no current record.
    qint64 currentSlot() const { return order.validRow(cur) ? qint64(order.slotAt(cur)) : -1; }

    // ------------------------------------------------------------ values
    // The text code reads (asString): numbers exact and without an exponent. The grid's
    // unformatted display keeps 15 significant digits.
    QString textOf(quint32 slot, int f, bool display = false) const {
        if (store.isNull(slot, f)) return QString();
        switch (store.type(f)) {
        case FieldType::String:
            return store.textAt(slot, f).toString();
        case FieldType::Integer:
            return QString::number(store.intAt(slot, f));
        case FieldType::Float: {
            const double v = store.realAt(slot, f);
            return display ? QString::number(v, 'g', 15) : exactNumberText(v);
        }
        case FieldType::DateTime: {
            const QDateTime dt = ColumnStore::fromCivilMs(store.intAt(slot, f));
            // The platform left out a midnight time.
            return dt.toString(dt.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                                        : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        }
        return QString();
    }

    // ------------------------------------------------------------ loading
    void setFields(const QList<FieldDef>& defs) {
        fields.setFields(defs);
        // A new field list can move or drop the fields the active index names.
        order.resolveIndex();
    }
    void resetRows() {
        // The store is emptied first because log.reset() sizes itself by the store's slot count.
        store.clearRows();
        log.reset();
        order.clear();
        cur = -1;
        eof = true;
        editBackup.clear();
        insertPrevSlot = -1;
        editModified = false;
    }
    // The end of every load (open, setData): a new epoch, the view rebuilt, browsing, the
    // open and scroll events. A filter naming a field the new rows lack leaves them unfiltered.
    void activate(bool notified) {
        epoch = ++g_epochs;
        active = true;
        try {
            rebuildView(-1);
        } catch (...) {
            // Views are released and the state is set before the error goes on, so the loaded rows
            // can be browsed by a caller that catches it. The afterOpen and afterScroll handlers
            // do not run in this case.
            order.filter().setEnabled(false);
            rebuildView(-1);
            endReset(notified);
            setState(DataSetState::Browse);
            throw;
        }
        endReset(notified);
        setState(DataSetState::Browse);
        fire(q->afterOpen);
        fire(q->afterScroll);
    }

    // ------------------------------------------------------------ order
    RowOrder::Show showOf(quint32 s) const {
        switch (log.state(s)) {
        case SlotState::Deleted:
        case SlotState::Dead:
            return RowOrder::Show::Never;
        case SlotState::Pending:
            // A record being inserted stays in view whatever the filter says; place() applies the
            // filter once it is posted.
            return RowOrder::Show::Always;
        default:
            return RowOrder::Show::IfPasses;
        }
    }
    // Rebuilds the visible order; keeps `keep` current when it stays visible.
    void rebuildView(qint64 keep) {
        order.rebuild([this](quint32 s) { return showOf(s); });
        // The first row is current when `keep` is -1 or its record is no longer visible.
        cur = order.isEmpty() ? -1 : 0;
        if (keep >= 0) {
            const int r = order.rowOf(quint32(keep));
            if (r >= 0) cur = r;
        }
        eof = order.isEmpty();
    }
    void purgeDead() {
        order.purge([this](quint32 s) { return log.isDead(s); });
    }
    // Post-edit placement: filtered out rows leave the view, sorted ones move into place.
    void place(quint32 slot) {
        const int pos = order.rowOf(slot);
        if (pos < 0) return;
        if (order.filter().restricts() && !order.filter().passes(slot)) {
            viewRemove(pos);
            // The row that slides into the gap becomes current, or the last one: taking row 4 out
            // of five rows leaves four, and min(4, 3) gives row 3.
            cur = order.isEmpty() ? -1 : std::min(pos, order.size() - 1);
            eof = order.isEmpty();
            currentChanged();
            return;
        }
        const int to = order.sortedRow(pos);
        if (to != pos) {
            viewMove(pos, to);
            // The posted record is the current one, so the cursor follows it to its new row.
            cur = to;
            currentChanged();
        }
    }
    // Rebuilds after a filter change, notified as one reset; a filter that cannot be
    // evaluated on these rows is undone and the error raised.
    template <typename Undo>
    void refilter(Undo undo) {
        const bool n = beginReset();
        try {
            rebuildView(-1);
        } catch (...) {
            // Has to come before the second rebuild, which would otherwise fail on the same
            // filter.
            undo();
            rebuildView(-1);
            endReset(n);
            throw;
        }
        endReset(n);
    }

    // ------------------------------------------------------------ cursor
    void setCurrent(int row) {
        // Staying on the same row tells nobody, so afterScroll runs only for a real move.
        if (row == cur) return;
        cur = row;
        currentChanged();
        fire(q->afterScroll);
    }
    // Makes `row` current as a search or positioning does: not past the last record.
    void moveTo(int row) {
        // Cleared before setCurrent(), whose afterScroll handler may read eof(), and which returns
        // early when the row is already current.
        eof = false;
        setCurrent(row);
    }

    int findRow(const std::vector<int>& fs, const QVariantList& values, LocateOptions options) const {
        return order.find(fs, values, options.testFlag(LocateOption::CaseInsensitive),
                          options.testFlag(LocateOption::PartialKey));
    }
};

// ====================================================================== ClientDataSet

ClientDataSet::ClientDataSet(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

// Defined here, where Impl is a complete type, as destroying the unique_ptr requires.
ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::setCodePointTextOrder(bool on) {
    RowOrder::setCodePointTextOrder(on);
}

void ClientDataSet::setRemoteServer(RemoteServer* server) {
    // Held as a plain pointer and not deleted here, so the server must outlive its use by this
    // data set.
    d->server = server;
}
RemoteServer* ClientDataSet::remoteServer() const {
    return d->server;
}
void ClientDataSet::setCommandText(const QString& text) {
    d->commandText = text;
}
QString ClientDataSet::commandText() const {
    return d->commandText;
}
void ClientDataSet::setDBID(int dbid) {
    d->dbid = dbid;
}
int ClientDataSet::dbid() const {
    return d->dbid;
}
void ClientDataSet::setReadOnly(bool on) {
    d->readOnly = on;
}
bool ClientDataSet::readOnly() const {
    return d->readOnly;
}
void ClientDataSet::setAllowedOperations(Operations ops) {
    d->ops = ops;
}
Operations ClientDataSet::allowedOperations() const {
    return d->ops;
}
QString ClientDataSet::updateTable() const {
    return d->updateTable;
}

void ClientDataSet::open() {
    // Opening an open data set does not run the query again; close() it first to refresh the rows.
    if (d->active) return;
    RemoteServer* server = d->requireServer();
    if (d->commandText.trimmed().isEmpty()) throw DataSetError(QStringLiteral("数据集没有查询语句"));
    // Rows go straight into a store of their own as they arrive; the data set changes only
    // once the whole result is in.
    ColumnStore loaded;
    StoreLoader loader(loaded);
    server->queryInto(d->commandText, d->dbid, loader);
    // A reply cut short is refused here, before anything in the data set has changed, so it simply
    // stays closed.
    if (!loader.finished()) throw RemoteError("the server's reply to the query ended without its rows");
    const bool n = d->beginReset();
    d->resetRows();
    d->setFields(loader.fields());
    d->store = std::move(loaded);
    // Sized a second time: resetRows() did it for an emptied store, and the loaded one now has its
    // slots.
    d->log.reset();
    d->order.setNatural(d->store.slotCount());
    d->updateTable = loader.updateTable();
    d->activate(n);
}

void ClientDataSet::close() {
    if (!d->active) return;
    const bool n = d->beginReset();
    // An edit in progress and unsaved log entries are discarded with the rows, without asking and
    // without post or cancel events.
    d->resetRows();
    d->setFields({});  // fields come with the next opening
    d->store.reset({});
    d->active = false;
    d->epoch = ++g_epochs;
    d->endReset(n);
    d->setState(DataSetState::Inactive);
    d->fire(afterClose);
}

bool ClientDataSet::active() const {
    return d->active;
}

qint64 ClientDataSet::execute() {
    // Needs no open data set and leaves rows, cursor and change log alone.
    RemoteServer* server = d->requireServer();
    if (d->commandText.trimmed().isEmpty()) throw DataSetError(QStringLiteral("数据集没有执行语句"));
    return server->execute(d->commandText, d->dbid);
}

void ClientDataSet::startTransaction() {
    d->requireServer()->startTransaction();
}
void ClientDataSet::commit() {
    d->requireServer()->commit();
}
void ClientDataSet::rollback() {
    d->requireServer()->rollback();
}
bool ClientDataSet::inTransaction() const {
    // Answers false without a server, where the three calls above throw.
    return d->server && d->server->inTransaction();
}

void ClientDataSet::createDataSet(const QList<FieldDef>& fields) {
    if (fields.isEmpty()) throw DataSetError(QStringLiteral("没有字段定义，不能创建数据集"));
    const bool n = d->beginReset();
    d->resetRows();
    d->setFields(fields);
    d->store.reset(fields);
    d->log.reset();
    // With no table to write to, changes made in such a data set stay local: applyUpdates() throws
    // once there are any.
    d->updateTable.clear();
    d->epoch = ++g_epochs;
    d->active = true;
    d->rebuildView(-1);
    d->endReset(n);
    d->setState(DataSetState::Browse);
    d->fire(afterOpen);
}

// ---------------------------------------------------------------- fields

int ClientDataSet::fieldCount() const {
    return d->fields.count();
}
QList<FieldDef> ClientDataSet::fieldDefs() const {
    return d->fields.defs();
}
int ClientDataSet::fieldIndex(const QString& name) const {
    return d->fields.indexOf(name);
}
Field ClientDataSet::fieldByName(const QString& name) {
    return Field(this, d->fields.require(name));
}
Field ClientDataSet::field(int index) {
    d->fields.checkIndex(index);
    return Field(this, index);
}

QVariant ClientDataSet::fieldValue(int f) const {
    d->fields.checkIndex(f);
    // Without a current record the answer is a null value, not an error, so bound controls can
    // read an empty data set.
    if (!d->order.validRow(d->cur)) return QVariant();
    return d->store.value(d->order.slotAt(d->cur), f);
}

void ClientDataSet::setFieldValue(int f, const QVariant& value) {
    d->fields.checkIndex(f);
    if (!d->editing())
        throw DataSetError(QStringLiteral("数据集不在编辑或新增状态，不能修改字段\"%1\"").arg(d->fields.name(f)));
    // Must run before convert(), since it changes the type converted to. Setting 12.5 in an
    // integer field makes the whole column Float, in store and catalogue alike, and then stores
    // 12.5.
    if (d->fields.type(f) == FieldType::Integer && needsFraction(value)) {
        // Never round money away: the column becomes a float column.
        d->store.promoteToFloat(f);
        d->fields.setType(f, FieldType::Float);
    }
    const QVariant typed = ColumnStore::convert(value, d->fields.type(f), d->fields.name(f));
    if (d->fields.attr(f).readOnly)
        throw DataSetError(QStringLiteral("字段\"%1\"是只读的，不能修改").arg(d->fields.name(f)));
    // The store has the value at once, before any post(); what allows undoing it is editBackup.
    d->store.set(d->editSlot, f, typed);
    d->editModified = true;
    d->rowChanged(d->cur);
    // Called last, so the handler reads the new value. It runs even when the value did not change,
    // so a handler that sets the same field needs its own stop condition.
    if (onDataChange) onDataChange(*this, Field(this, f));
}

QVariant ClientDataSet::value(const QString& name) const {
    return fieldValue(d->fields.require(name));
}
void ClientDataSet::setValue(const QString& name, const QVariant& value) {
    setFieldValue(d->fields.require(name), value);
}
QString ClientDataSet::asString(const QString& name) const {
    // fieldByName() is not const because a Field can also write; this call only reads through it.
    return const_cast<ClientDataSet*>(this)->fieldByName(name).asString();
}
double ClientDataSet::asFloat(const QString& name) const {
    return const_cast<ClientDataSet*>(this)->fieldByName(name).asFloat();
}
qint64 ClientDataSet::asInteger(const QString& name) const {
    return const_cast<ClientDataSet*>(this)->fieldByName(name).asInteger();
}
QDateTime ClientDataSet::asDateTime(const QString& name) const {
    return const_cast<ClientDataSet*>(this)->fieldByName(name).asDateTime();
}
bool ClientDataSet::isNull(const QString& name) const {
    return value(name).isNull();
}

bool ClientDataSet::fieldReadOnly(int f) const {
    return d->fields.attr(f).readOnly;
}
bool ClientDataSet::fieldVisible(int f) const {
    return d->fields.attr(f).visible;
}
QString ClientDataSet::fieldDisplayLabel(int f) const {
    return d->fields.label(f);
}
QString ClientDataSet::fieldDisplayFormat(int f) const {
    return d->fields.attr(f).format;
}
void ClientDataSet::setFieldReadOnly(int f, bool on) {
    d->fields.setReadOnly(f, on);
}
void ClientDataSet::setFieldVisible(int f, bool on) {
    d->fields.setVisible(f, on);
}
void ClientDataSet::setFieldDisplayLabel(int f, const QString& label) {
    d->fields.setLabel(f, label);
}
void ClientDataSet::setFieldDisplayFormat(int f, const QString& format) {
    d->fields.setFormat(f, format);
}

// ---------------------------------------------------------------- navigation

int ClientDataSet::recordCount() const {
    return d->order.size();
}
bool ClientDataSet::isEmpty() const {
    return d->order.isEmpty();
}
int ClientDataSet::recNo() const {
    // Counts from 1, and gives 0 when no record is current because the cursor is then -1.
    return d->cur + 1;
}
int ClientDataSet::currentRow() const {
    return d->cur;
}

void ClientDataSet::setRecNo(int recNo) {
    d->requireActive();
    if (d->order.isEmpty()) return;
    checkBrowseMode();
    // Numbers out of range go to the nearest end: with ten records, 0 selects the first and 25 the
    // last.
    d->moveTo(std::clamp(recNo - 1, 0, d->order.size() - 1));
}

bool ClientDataSet::cancellingInsert() const {
    return d->cancellingInsert;
}

bool ClientDataSet::moveToRow(int row) {
    d->requireActive();
    if (!d->order.validRow(row)) return false;
    if (row == d->cur) return true;
    // The cancel in progress places the current record itself once the row is gone.
    if (d->cancellingInsert) return true;
    // A vetoed post gives false and leaves the cursor on the record in edit. Errors other than
    // Abort pass through to the caller.
    if (!tryPost()) return false;
    d->moveTo(row);
    return true;
}

void ClientDataSet::first() {
    d->requireActive();
    checkBrowseMode();
    // Set here because setCurrent() does nothing when the first row is already current.
    d->eof = d->order.isEmpty();
    if (!d->order.isEmpty()) d->setCurrent(0);
}

void ClientDataSet::last() {
    d->requireActive();
    checkBrowseMode();
    // Set before the move, so an afterScroll handler already sees it, and set even when the last
    // row was current.
    d->eof = true;
    if (!d->order.isEmpty()) d->setCurrent(d->order.size() - 1);
}

void ClientDataSet::next() {
    d->requireActive();
    checkBrowseMode();
    // The end is reported one call late so that loops visit the last row: with three rows and the
    // cursor on the first, two calls reach the last and the third sets eof.
    if (d->order.isEmpty() || d->cur >= d->order.size() - 1) {
        d->eof = true;
        return;
    }
    d->setCurrent(d->cur + 1);
}

bool ClientDataSet::eof() const {
    return d->eof;
}

bool ClientDataSet::locate(const QString& fields, const QVariantList& values, LocateOptions options) {
    d->requireActive();
    checkBrowseMode();
    const int row = d->findRow(d->fields.requireList(fields), values, options);
    // A miss leaves the cursor in place, though a record in edit has already been posted by then.
    if (row < 0) return false;
    d->moveTo(row);
    return true;
}

bool ClientDataSet::locate(const QString& field, const QVariant& value, LocateOptions options) {
    return locate(field, QVariantList{value}, options);
}

QVariant ClientDataSet::lookup(const QString& keyFields, const QVariantList& values, const QString& resultField) const {
    d->requireActive();
    const int rf = d->fields.require(resultField);
    // Searches without moving the cursor or posting, and with no options set. It reads the store,
    // so values in a record still being edited count too.
    const int row = d->findRow(d->fields.requireList(keyFields), values, {});
    return row < 0 ? QVariant() : d->store.value(d->order.slotAt(row), rf);
}

Bookmark ClientDataSet::bookmark() const {
    return bookmarkAt(d->cur);
}

Bookmark ClientDataSet::bookmarkAt(int row) const {
    if (!d->order.validRow(row)) return Bookmark();
    return Bookmark{d->epoch, d->order.slotAt(row)};
}

bool ClientDataSet::bookmarkValid(const Bookmark& b) const {
    return d->active && !b.isNull() && b.epoch == d->epoch && d->log.isLive(b.slot);
}

int ClientDataSet::rowOfBookmark(const Bookmark& b) const {
    if (!bookmarkValid(b)) return -1;
    // A record hidden by the filter still has a valid bookmark but no row, so this can be -1 as
    // well.
    return d->order.rowOf(b.slot);
}

bool ClientDataSet::gotoBookmark(const Bookmark& b) {
    // Tested before checkBrowseMode(), so a stale bookmark does not cause the record in edit to be
    // posted.
    if (rowOfBookmark(b) < 0) return false;
    checkBrowseMode();
    const int again = rowOfBookmark(b);  // posting may have moved rows
    if (again < 0) return false;
    d->moveTo(again);
    return true;
}

// ---------------------------------------------------------------- editing

DataSetState ClientDataSet::state() const {
    return d->state;
}
bool ClientDataSet::isEditing() const {
    return d->editing();
}
bool ClientDataSet::modified() const {
    return d->editing() && d->editModified;
}

void ClientDataSet::append() {
    d->requireActive();
    // Posts the record in edit first, since there is one editSlot and one backup for the whole
    // data set.
    checkBrowseMode();
    d->requireWritable(Operation::Insert);
    d->runBefore(beforeInsert);
    // Created after the last check that can refuse, so a veto leaves no stray slot behind.
    const quint32 s = d->store.addSlot();
    d->log.addPending(s);
    // Read before cur moves to the new record.
    d->insertPrevSlot = d->currentSlot();
    d->order.appendNatural(s);
    // The new record goes to the end even under an index; post() moves it to its sorted place.
    const int pos = d->order.size();
    d->viewInsert(pos, s);
    d->editSlot = s;
    d->editBackup.clear();
    d->editModified = false;
    d->cur = pos;
    d->eof = false;
    d->currentChanged();
    // Set after the views know the row, so a view that posts in reaction to the new row finds
    // nothing in edit and does no harm.
    d->setState(DataSetState::Insert);
    d->fire(afterInsert);
    d->fire(afterScroll);
}

void ClientDataSet::edit() {
    d->requireActive();
    if (d->editing()) return;
    if (d->order.isEmpty()) {  // editing an empty data set starts a new record, as the platform did
        append();
        return;
    }
    d->requireWritable(Operation::Modify);
    d->runBefore(beforeEdit);
    d->editSlot = d->order.slotAt(d->cur);
    // Copied before any field changes. cancel() writes it back, and post() gives it to the log as
    // the values to compare with.
    d->editBackup = d->store.row(d->editSlot);
    d->editModified = false;
    d->setState(DataSetState::Edit);
    d->fire(afterEdit);
}

void ClientDataSet::post() {
    if (!d->editing()) return;
    d->runBefore(beforePost);  // an Abort leaves the record in edit
    // Copied because the handlers called below may start another edit and replace editSlot.
    const quint32 s = d->editSlot;
    if (d->state == DataSetState::Insert)
        d->log.logInsert(s);
    else
        d->log.logEdit(s, d->editBackup);
    // Cleared only now, as logEdit() compares the row with it.
    d->editBackup.clear();
    d->insertPrevSlot = -1;
    d->editModified = false;
    // Browsing must be in force before place() moves rows: a view that posts when its current row
    // changes then finds nothing to post, and the record is not logged twice.
    d->setState(DataSetState::Browse);
    d->place(s);
    // Notifies the current row even when nothing moved, because its update status may have
    // changed. If the filter took the posted record out, this is its neighbour.
    if (d->order.validRow(d->cur)) d->rowChanged(d->cur);
    d->fire(afterPost);
}

bool ClientDataSet::tryPost() {
    try {
        post();
        return true;
    } catch (const Abort&) {
        // Only a veto becomes false; real failures still reach the caller.
        return false;
    }
}

void ClientDataSet::checkBrowseMode() {
    // An Abort from beforePost passes through and stops the calling operation while the record
    // stays in edit.
    if (d->editing()) post();
}

void ClientDataSet::cancel() {
    d->editModified = false;
    switch (d->state) {
    case DataSetState::Edit: {
        const quint32 s = d->editSlot;
        // Restored before the state change is announced, so listeners read the old values.
        d->store.setRow(s, d->editBackup);
        d->editBackup.clear();
        d->setState(DataSetState::Browse);
        const int row = d->order.rowOf(s);
        if (row >= 0) d->rowChanged(row);
        d->fire(afterCancel);
        return;
    }
    case DataSetState::Insert: {
        const quint32 s = d->editSlot;
        // The slot has to be dead first, because purgeDead() asks the log which slots to take out.
        d->log.drop(s);
        d->purgeDead();
        const int row = d->order.rowOf(s);
        if (row >= 0) {
            d->cancellingInsert = true;
            // Lowers the flag on every way out, including an exception from a view.
            struct Reset {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{d->cancellingInsert};
            d->viewRemove(row);
        }
        // Returns to the record that was current before append(). If that one is no longer
        // visible, the row now at the cancelled record's place is used, or the last row, or -1 for
        // an empty view.
        int back = d->insertPrevSlot >= 0 ? d->order.rowOf(quint32(d->insertPrevSlot)) : -1;
        if (back < 0) back = d->order.isEmpty() ? -1 : std::min(std::max(row, 0), d->order.size() - 1);
        d->insertPrevSlot = -1;
        d->cur = back;
        d->eof = d->order.isEmpty();
        d->currentChanged();
        d->setState(DataSetState::Browse);
        d->fire(afterCancel);
        d->fire(afterScroll);
        return;
    }
    default:
        return;
    }
}

void ClientDataSet::deleteRecord() {
    d->requireActive();
    // A record still in insert was never logged, so deleting it is a cancel: no delete permission
    // is needed and the delete handlers do not run.
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (d->order.isEmpty()) throw DataSetError(QStringLiteral("数据集为空，不能删除"));
    d->requireWritable(Operation::Delete);
    d->runBefore(beforeDelete);
    // The unposted edit is undone before the delete is logged. logDelete() saves no values of its
    // own, and oldRow() reads the store for a row without an original, so half-edited values would
    // otherwise be sent as the loaded ones.
    if (d->state == DataSetState::Edit) {
        d->store.setRow(d->editSlot, d->editBackup);
        d->editBackup.clear();
        d->setState(DataSetState::Browse);
    }
    const int pos = d->cur;
    const quint32 s = d->order.slotAt(pos);
    // True for an insert the server never saw; its slot then leaves the order altogether. Other
    // deleted slots stay, so that data() can report them and cancelUpdates() can bring them back.
    if (d->log.logDelete(s)) d->purgeDead();
    d->viewRemove(pos);
    d->cur = d->order.isEmpty() ? -1 : std::min(pos, d->order.size() - 1);
    // Set only when no row follows the deleted one. Of three rows, deleting row 2 sets it, while
    // deleting row 1 makes the next record current, so a loop that deletes must not also call
    // next().
    d->eof = d->order.isEmpty() || pos >= d->order.size();
    d->currentChanged();
    d->fire(afterDelete);
    d->fire(afterScroll);
}

UpdateStatus ClientDataSet::updateStatus() const {
    return updateStatusAt(d->cur);
}

UpdateStatus ClientDataSet::updateStatusAt(int row) const {
    if (!d->order.validRow(row)) return UpdateStatus::Unmodified;
    return d->log.status(d->order.slotAt(row));
}

// ---------------------------------------------------------------- change log

int ClientDataSet::changeCount() const {
    return d->log.count();
}

DataPacket ClientDataSet::delta() const {
    return d->log.delta(d->updateTable);
}

DataPacket ClientDataSet::data(bool withChangeLog) const {
    const RowFilter& filter = d->order.filter();
    // Records go out in natural order, whatever index is active.
    return d->log.data(d->order.natural(), d->updateTable, withChangeLog,
                       [&filter](quint32 s) { return filter.passes(s); });
}

void ClientDataSet::setData(const DataPacket& packet) {
    // Cancelled, not posted, as every row is about to be replaced.
    if (d->editing()) cancel();
    const bool n = d->beginReset();
    d->resetRows();
    d->setFields(loadRecords(d->store, packet.fields, packet.records));
    d->log.reset();
    d->order.setNatural(d->store.slotCount());
    d->updateTable = packet.updateTable;
    // The entries of a delta become ordinary rows that only remember their status, so
    // changeCount() is 0 afterwards. Any other packet brings its change log along.
    if (packet.delta) {
        for (qsizetype r = 0; r < packet.records.size(); ++r)
            d->log.setLoadedStatus(quint32(r), packet.records[r].status);
    } else {
        d->log.restore(packet.records);
    }
    d->activate(n);
}

void ClientDataSet::mergeChangeLog() {
    d->requireActive();
    d->log.merge();
    // Merging turns accepted deletes into dead slots, which leave the order here.
    d->purgeDead();
}

void ClientDataSet::cancelUpdates() {
    d->requireActive();
    if (d->editing()) cancel();
    if (d->log.count() == 0) return;
    // A slot, because restored deletes shift row numbers. If the current record was an unsaved
    // insert it is gone, and the cursor goes to the first row.
    const qint64 keep = d->currentSlot();
    const bool n = d->beginReset();
    d->log.cancel();
    d->purgeDead();
    d->rebuildView(keep);
    d->endReset(n);
    d->fire(afterScroll);
}

int ClientDataSet::applyUpdates(int maxErrors) {
    d->requireActive();
    checkBrowseMode();
    // Returns ahead of the server and table checks, so saving an unchanged local data set is not
    // an error.
    if (d->log.count() == 0) return 0;
    RemoteServer* server = d->requireServer();
    if (d->updateTable.isEmpty()) throw DataSetError(QStringLiteral("数据集的查询没有可以更新的表，不能保存"));
    const ChangeLog::Batch batch = d->log.applyBatch(d->commandText, d->updateTable, d->dbid);
    // The log can be non-empty and the request still empty, since applyBatch() drops rows edited
    // back to their loaded values.
    if (batch.request.changes.isEmpty()) return 0;
    const ApplyResult result = server->apply(batch.request);
    // Settled before the error check, so the accepted rows leave the log even when this call then
    // throws; the refused ones stay for another try. If apply() itself throws, the changes it was
    // given all stay logged.
    const int errors = d->log.settle(batch, result);
    d->purgeDead();
    // A negative limit never throws and leaves the count to the caller. With 0 a single refusal
    // throws; with 2 it takes three.
    if (errors > 0 && maxErrors >= 0 && errors > maxErrors) {
        QString first = result.messages.value(0).trimmed();
        if (first.isEmpty()) first = QStringLiteral("服务器拒绝了修改");
        throw RemoteError(QStringLiteral("%1（共%2条记录未能保存）").arg(first).arg(errors).toStdString());
    }
    return errors;
}

// ---------------------------------------------------------------- filter and indexes

void ClientDataSet::setFilter(const QString& text) {
    RowFilter& filter = d->order.filter();
    if (text == filter.text()) return;
    // The record in edit is posted while the old filter still holds, and a veto leaves that filter
    // in place. With filtering off or the data set closed, the text is only stored.
    if (filter.enabled() && d->active) checkBrowseMode();
    const QString old = filter.text();
    filter.setText(text);  // throws on bad text, the old filter stays
    if (filter.enabled() && d->active) {
        d->refilter([&] { filter.setText(old); });
        d->fire(afterScroll);
    }
}

QString ClientDataSet::filter() const {
    return d->order.filter().text();
}

void ClientDataSet::setFiltered(bool on) {
    RowFilter& filter = d->order.filter();
    if (on == filter.enabled()) return;
    if (d->active) checkBrowseMode();
    filter.setEnabled(on);
    // On a closed data set the switch is just remembered and takes effect when rows are loaded.
    if (!d->active) return;
    d->refilter([&] { filter.setEnabled(false); });
    d->fire(afterScroll);
}

bool ClientDataSet::filtered() const {
    return d->order.filter().enabled();
}

void ClientDataSet::addIndex(const QString& name, const QStringList& fields, const QList<bool>& descending) {
    if (name.trimmed().isEmpty()) throw DataSetError(QStringLiteral("索引名不能为空"));
    if (fields.isEmpty()) throw DataSetError(QStringLiteral("索引\"%1\"没有字段").arg(name));
    // A closed data set has no fields to check against, so there the names are tested later, when
    // the index is activated.
    if (d->active)
        for (const QString& f : fields) d->fields.require(f);
    d->order.addIndex(IndexDef{name.trimmed(), fields, descending});
    if (d->order.activeIndexName().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
        setIndexName(name);  // re-sort with the new definition
}

void ClientDataSet::deleteIndex(const QString& name) {
    if (!d->order.hasIndex(name)) return;
    // Switched off before its definition goes, which rebuilds the view without it.
    if (d->order.activeIndexName().compare(name.trimmed(), Qt::CaseInsensitive) == 0) setIndexName(QString());
    d->order.removeIndex(name);
}

bool ClientDataSet::hasIndex(const QString& name) const {
    return d->order.hasIndex(name);
}

void ClientDataSet::setIndexName(const QString& name) {
    // An empty name is allowed and means no index.
    if (!name.trimmed().isEmpty() && !d->order.hasIndex(name))
        throw DataSetError(QStringLiteral("索引\"%1\"不存在").arg(name));
    if (d->active) checkBrowseMode();
    if (!d->order.setActiveIndex(name)) throw DataSetError(QStringLiteral("索引\"%1\"的字段不存在").arg(name));
    if (!d->active) return;
    // Held by slot so the same record stays current on its new row, which is why afterScroll does
    // not run.
    const qint64 keep = d->currentSlot();
    const bool n = d->beginReset();
    d->rebuildView(keep);
    d->endReset(n);
}

QString ClientDataSet::indexName() const {
    return d->order.activeIndexName();
}

// ---------------------------------------------------------------- controls

void ClientDataSet::disableControls() {
    d->views.disable();
}

void ClientDataSet::enableControls() {
    d->views.enable(d->cur);
}

bool ClientDataSet::controlsDisabled() const {
    return d->views.disabled();
}

// ---------------------------------------------------------------- direct access

QVariant ClientDataSet::valueAt(int row, int f) const {
    // A row or field out of range reads as null, so a view asking about a row that has just gone
    // gets an empty cell, not an error.
    if (!d->valid(row, f)) return QVariant();
    return d->store.value(d->order.slotAt(row), f);
}

bool ClientDataSet::isNullAt(int row, int f) const {
    if (!d->valid(row, f)) return true;
    return d->store.isNull(d->order.slotAt(row), f);
}

QString ClientDataSet::textAt(int row, int f) const {
    if (!d->valid(row, f)) return QString();
    return d->textOf(d->order.slotAt(row), f);
}

QString ClientDataSet::displayTextAt(int row, int f) const {
    if (!d->valid(row, f)) return QString();
    const QString& format = d->fields.attr(f).format;
    // Rounded to 15 digits for the grid: the sum of 0.1 and 0.2 shows as 0.3 here, while textAt()
    // gives the exact number.
    if (format.isEmpty()) return d->textOf(d->order.slotAt(row), f, true);
    return DisplayFormat::format(valueAt(row, f), d->fields.type(f), format);
}

QVariant ClientDataSet::oldValueAt(int row, int f) const {
    if (!d->valid(row, f)) return QVariant();
    const quint32 s = d->order.slotAt(row);
    // During the first edit of a row the log has no original yet, so the backup holds the loaded
    // values. For a row modified earlier the log's original is the older one and is used instead.
    if (d->state == DataSetState::Edit && s == d->editSlot && d->log.state(s) == SlotState::Unmodified)
        return d->editBackup.value(f);
    return d->log.oldValue(s, f);
}

qint64 ClientDataSet::storageBytes() const {
    return d->store.bytes() + d->log.bytes() + d->order.bytes();
}

}  // namespace platform
