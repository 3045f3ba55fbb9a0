/*
 * Shows a dataset in a table view and keeps the cursor, picked rows, sort marks, footer texts and
 * frozen-column overlay in step with it. Model signals drive the updates: a reset drops picks
 * whose records are gone and puts the cursor on the dataset's current row, while row and data
 * changes only mark the footers stale. Cursor moves travel the other way through currentChanged,
 * and m_syncingCurrent stops the two directions from echoing each other. Presses in the grid and
 * in the overlay share handleRowPress, which stores picks as bookmarks rather than row numbers.
 */
#include <platform/abort.h>
#include <platform/datasetmodel.h>
#include <platform/dbgriddelegate.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridfooter.h>
#include <platform/dbgridheader.h>
#include <platform/displayformat.h>
#include <platform/messageservice.h>

#include "frozencolumnsview.h"

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace platform {

QVariant DBGridCellParams::value(const QString& fieldName) const {
    // No dataset, a negative row or an unknown field name all give a null QVariant, so a cell hook
    // can ask for a field without checking first.
    if (!dataSet || row < 0) return QVariant();
    const int f = dataSet->fieldIndex(fieldName);
    return f < 0 ? QVariant() : dataSet->valueAt(row, f);
}

QString DBGridCellParams::textOf(const QString& fieldName) const {
    if (!dataSet || row < 0) return QString();
    const int f = dataSet->fieldIndex(fieldName);
    return f < 0 ? QString() : dataSet->textAt(row, f);
}

namespace {
const QFont& gridFont() {
    // Built on the first call instead of at program load, because a QFont needs the application
    // object to exist.
    static const QFont f(QStringLiteral("Noto Sans CJK SC"), 9);
    return f;
}
}  // namespace

DBGridEh::DBGridEh(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("DataViewGrid"));
    setFont(gridFont());
    m_footerColor = QColor(221, 221, 255);
    m_model = new DataSetModel(this);
    m_model->setEditingAllowed(false);
    m_header = new DBGridHeader(Qt::Horizontal, this);
    m_header->setSectionsMovable(true);
    setHorizontalHeader(m_header);
    auto* vh = new DBGridHeader(Qt::Vertical, this);
    setVerticalHeader(vh);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    // The row height follows the font set above, so setFont has to come first: a font height of 15
    // gives rows of 21 pixels.
    vh->setDefaultSectionSize(fontMetrics().height() + 6);
    vh->setFixedWidth(14);
    vh->setSectionsClickable(false);
    setModel(m_model);
    setItemDelegate(new DBGridDelegate(this));
    // Qt's own selection is switched off because picked rows live in m_selOrder and
    // m_selectedSlots. The view still has a current index, which serves as the cursor.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_footer = new DBGridFooterBar(this);
    m_footer->setFont(font());
    // Starts without a parent so that it can be placed elsewhere. The view's own bar is hidden but
    // still holds the real range and value, which this one mirrors.
    m_hbar = new QScrollBar(Qt::Horizontal);
    QScrollBar* own = horizontalScrollBar();
    connect(own, &QScrollBar::rangeChanged, m_hbar, [this, own](int lo, int hi) {
        m_hbar->setRange(lo, hi);
        m_hbar->setPageStep(own->pageStep());
        m_hbar->setSingleStep(own->singleStep());
        m_hbar->setVisible(hi > lo || !m_hbar->parentWidget());
    });
    // The two bars set each other without looping, because a slider emits valueChanged only when
    // its value really changes.
    connect(own, &QScrollBar::valueChanged, m_hbar, &QScrollBar::setValue);
    connect(m_hbar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    connect(own, &QScrollBar::valueChanged, m_footer, [this] { m_footer->update(); });

    connect(m_header, &QHeaderView::sectionClicked, this,
            [this](int logical) { titleClick(logical, m_header->lastClickModifiers() & Qt::ControlModifier); });
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        m_footer->update();
        syncFrozen();
    });
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        m_footer->update();
        m_header->viewport()->update();
        syncFrozen();
    });

    auto dirty = [this] { invalidateFooters(); };
    // setModel above has already connected the view's own reset slot, and Qt calls slots in the
    // order they were connected. onModelReset therefore finds the view already reset and can place
    // the cursor again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { onModelReset(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, dirty);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, dirty);
    connect(m_model, &QAbstractItemModel::dataChanged, this, dirty);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, dirty);
    connect(m_model, &DataSetModel::currentRowChanged, this, [this](int row) { onDataSetCurrentChanged(row); });
    connect(m_model, &DataSetModel::editFailed, this, [this](const QString& message) {
        MessageService::instance().warning(QStringLiteral("详细：") + message, window()->windowTitle());
    });
}

DBGridEh::~DBGridEh() {
    // A widget that has a parent is deleted by that parent, whether it is this grid or another.
    // Only one left without a parent has to be deleted here.
    if (m_footer && !m_footer->parent()) delete m_footer;
    if (m_hbar && !m_hbar->parent()) delete m_hbar;
}

void DBGridEh::setDataSource(DataSource* source) {
    // The null signal and slot remove every connection from the old source to this grid, so later
    // dataset changes there no longer rebind it.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    // Runs once now and again whenever the source reports another dataset. Picks and sort entries
    // belong to the old dataset, so they are emptied before the model gets the new one, and a
    // reset caused by that finds nothing stale to keep.
    auto bind = [this] {
        ClientDataSet* ds = dataSet();
        m_selOrder.clear();
        m_selectedSlots.clear();
        m_sort.clear();
        m_model->setDataSet(ds);
    };
    if (source) connect(source, &DataSource::dataSetChanged, this, bind);
    bind();
}

ClientDataSet* DBGridEh::dataSet() const {
    return m_source ? m_source->dataSet() : nullptr;
}

// ------------------------------------------------------------------ columns

void DBGridEh::setColumns(const QList<DBGridColumn>& columns) {
    m_columns = columns;
    m_autoColumns = columns.isEmpty();
    // Sort entries hold column indexes, which may mean other columns in the new list.
    m_sort.clear();
    if (m_autoColumns) {
        m_model->useFieldColumns();
    } else {
        QList<GridColumn> plain;
        // The model receives only the GridColumn part of each entry; the full entries, with their
        // footers and hooks, stay in m_columns at the same indexes.
        for (const DBGridColumn& c : columns) plain << static_cast<const GridColumn&>(c);
        m_model->setColumns(plain);
    }
    applyColumns();
}

void DBGridEh::applyColumns() {
    if (m_autoColumns) {
        // Columns follow the fields; keep what a form set on them while the fields stay.
        const QList<GridColumn> cols = m_model->columns();
        bool same = cols.size() == m_columns.size();
        for (int i = 0; same && i < cols.size(); ++i) same = cols[i].fieldName == m_columns[i].fieldName;
        // One added, missing, renamed or reordered field rebuilds the whole list, and all columns
        // go back to visible and 80 pixels wide.
        if (!same) {
            m_columns.clear();
            for (const GridColumn& g : cols) {
                DBGridColumn c;
                static_cast<GridColumn&>(c) = g;
                m_columns << c;
            }
            for (int i = 0; i < m_columns.size(); ++i) {
                setColumnHidden(i, false);
                setColumnWidth(i, 80);
            }
        }
    } else {
        for (int i = 0; i < m_columns.size(); ++i) {
            setColumnHidden(i, !m_columns[i].visible);
            // A width of 0 or less means no wish, and the column keeps the width it has.
            if (m_columns[i].width > 0) setColumnWidth(i, m_columns[i].width);
        }
    }
    m_header->invalidateLevels();
    invalidateFooters();
    syncFrozen();
    updateGeometries();
}

const DBGridColumn& DBGridEh::column(int column) const {
    static const DBGridColumn none;
    // An index out of range gives a default column, so callers can read its properties without a
    // check. The reference points into m_columns and must not be kept across a change of that
    // list.
    return column >= 0 && column < m_columns.size() ? m_columns[column] : none;
}

void DBGridEh::setColumn(int column, const DBGridColumn& c) {
    if (column < 0 || column >= m_columns.size()) return;
    QList<DBGridColumn> all = m_columns;
    all[column] = c;
    const bool wasAuto = m_autoColumns;
    // setColumns would take the list as an explicit one and end automatic mode, so here the entry
    // is changed in place.
    if (wasAuto) {
        m_columns = all;
        setColumnHidden(column, !c.visible);
        if (c.width > 0) setColumnWidth(column, c.width);
        invalidateFooters();
        return;
    }
    // Keep the user's order and widths across the model reset.
    const QByteArray state = m_header->saveState();
    setColumns(all);
    m_header->restoreState(state);
    // restoreState also brings back the column's old hidden flag and width, so the new ones have
    // to be applied after it.
    setColumnHidden(column, !c.visible);
    if (c.width > 0) setColumnWidth(column, c.width);
}

int DBGridEh::columnOfField(const QString& fieldName) const {
    // Field names are compared without regard to case, and the first match wins if two columns
    // show the same field.
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].fieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void DBGridEh::setColumnFooters(int column, const QList<DBGridFooter>& footers) {
    if (column < 0 || column >= m_columns.size()) return;
    m_columns[column].footers = footers;
    invalidateFooters();
}

void DBGridEh::setColumnCellHook(int column, DBGridCellHook hook) {
    if (column < 0 || column >= m_columns.size()) return;
    m_columns[column].onGetCellParams = std::move(hook);
    viewport()->update();
}

QList<int> DBGridEh::displayOrder() const {
    QList<int> order;
    // Logical column indexes from left to right, with hidden columns included at their positions.
    for (int v = 0; v < m_header->count(); ++v) order << m_header->logicalIndex(v);
    return order;
}

void DBGridEh::moveColumnTo(int column, int visualPosition) {
    const int from = m_header->visualIndex(column);
    // visualIndex gives -1 for an unknown column, which is ignored here. The target position
    // counts hidden columns too, and the move reaches the overlay through sectionMoved.
    if (from < 0 || visualPosition < 0 || visualPosition >= m_header->count()) return;
    m_header->moveSection(from, visualPosition);
}

// ------------------------------------------------------------------ options

void DBGridEh::setEditable(bool on) {
    m_editable = on;
    // Editing needs both switches: the model has to permit it and the view has to have triggers
    // that open an editor.
    m_model->setEditingAllowed(on);
    setEditTriggers(
        on ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed)
           : QAbstractItemView::NoEditTriggers);
}

void DBGridEh::setFooterRowCount(int rows) {
    m_footerRows = qMax(0, rows);
    // A footer without a parent stays hidden, since showing it would open it as a window of its
    // own.
    m_footer->setVisible(m_footerRows > 0 && m_footer->parentWidget());
    m_footer->updateGeometry();
    invalidateFooters();
}

void DBGridEh::setFooterColor(const QColor& c) {
    m_footerColor = c;
    m_footer->update();
}

void DBGridEh::setFrozenCols(int count) {
    m_frozenCols = qMax(0, count);
    // The overlay is built the first time columns are frozen. Setting the count back to 0 only
    // hides it, and a later count uses the same one again.
    if (m_frozenCols > 0 && !m_frozen) {
        m_frozen = new FrozenColumnsView(this);
        m_frozen->setObjectName(QStringLiteral("FrozenColumns"));
        m_frozen->setFont(font());
        auto* fh = new DBGridHeader(Qt::Horizontal, m_frozen);
        m_frozen->setHorizontalHeader(fh);
        m_frozen->setModel(m_model);
        // Sharing the selection model gives both views one current cell. It must follow setModel,
        // which installs a new selection model of its own.
        m_frozen->setSelectionModel(selectionModel());
        // This delegate asks the main grid for its cell parameters, so frozen cells get the same
        // hooks, row highlight and selection colours.
        m_frozen->setItemDelegate(new DBGridDelegate(this));
        m_frozen->setSelectionMode(QAbstractItemView::NoSelection);
        m_frozen->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_frozen->verticalHeader()->hide();
        m_frozen->setFocusPolicy(Qt::NoFocus);
        m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_frozen->setFrameShape(QFrame::NoFrame);
        m_frozen->setWordWrap(false);
        m_frozen->viewport()->installEventFilter(this);
        connect(fh, &QHeaderView::sectionClicked, this,
                [this, fh](int logical) { titleClick(logical, fh->lastClickModifiers() & Qt::ControlModifier); });
        connect(fh, &QHeaderView::sectionResized, this, [this, fh](int logical, int, int size) {
            // Hiding a section in the overlay reports it as resized to 0: not a user's resize.
            if (size > 0 && !fh->isSectionHidden(logical) && columnWidth(logical) != size)
                setColumnWidth(logical, size);
        });
    }
    if (m_frozen) m_frozen->setVisible(m_frozenCols > 0);
    syncFrozen();
}

void DBGridEh::syncFrozen() {
    if (!m_frozen || m_frozenCols == 0) return;
    QHeaderView* fh = m_frozen->horizontalHeader();
    // Works from left to right, so positions before v are already settled and a move to v doesn't
    // disturb them. With the grid at 2, 0, 1 and the overlay at 0, 1, 2, the first step moves 2 to
    // the front and the rest already match.
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        const int fv = fh->visualIndex(logical);
        if (fv >= 0 && fv != v) fh->moveSection(fv, v);
        // The frozen count covers visual positions, hidden ones included: with a count of 2 and
        // the first column hidden, the overlay shows a single column.
        m_frozen->setColumnHidden(logical, v >= m_frozenCols || isColumnHidden(logical));
        if (m_frozen->columnWidth(logical) != columnWidth(logical))
            m_frozen->setColumnWidth(logical, columnWidth(logical));
    }
    static_cast<DBGridHeader*>(fh)->setSortMarks(m_header->sortMarks());
    static_cast<DBGridHeader*>(fh)->invalidateLevels();
    layoutFrozen();
}

int DBGridEh::frozenWidth() const {
    int w = 0;
    // Sums the visible columns among the frozen positions: a count of 3 over widths 80, hidden and
    // 50 gives 130.
    for (int v = 0; v < m_frozenCols && v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (!isColumnHidden(logical)) w += columnWidth(logical);
    }
    return w;
}

void DBGridEh::layoutFrozen() {
    if (!m_frozen || m_frozenCols == 0) return;
    const int w = frozenWidth();
    m_frozen->horizontalHeader()->setFixedHeight(m_header->height());
    // Covers the left part of the grid from the top of its header down to the end of the viewport.
    // With a frame of 1 and the 14 pixel row header, it starts at x 15.
    m_frozen->setGeometry(frameWidth() + verticalHeader()->width(), frameWidth(), w,
                          viewport()->height() + m_header->height());
}

void DBGridEh::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    layoutFrozen();
}

void DBGridEh::updateGeometries() {
    // The base class places the headers and the viewport first, since layoutFrozen measures them.
    QTableView::updateGeometries();
    layoutFrozen();
    if (m_footer) m_footer->update();
}

void DBGridEh::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    if (dx && m_footer) m_footer->update();
    // The overlay reads its rows from this grid's header.
    if (dy && m_frozen && m_frozen->isVisible()) m_frozen->viewport()->update();
}

bool DBGridEh::viewportEvent(QEvent* event) {
    return QTableView::viewportEvent(event);
}

void DBGridEh::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!m_frozen || m_frozenCols == 0 || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    QScrollBar* h = horizontalScrollBar();
    const int before = h->value();
    QTableView::scrollTo(index, hint);
    // A frozen column is already in sight in the overlay, so the horizontal scroll is taken back
    // while the vertical one stays.
    if (m_header->visualIndex(index.column()) < m_frozenCols) {
        h->setValue(before);
        return;
    }
    // Horizontal scrolling is per pixel: move right by what the overlay hides.
    const int hidden = frozenWidth() - columnViewportPosition(index.column());
    // With 200 pixels frozen and the column at x 150, 50 pixels lie under the overlay. Lowering
    // the scroll value by 50 puts the column at x 200, just beside it.
    if (hidden > 0) h->setValue(h->value() - hidden);
}

// ------------------------------------------------------------------ footers

void DBGridEh::invalidateFooters() {
    // Only sets a flag; the texts are worked out when footerText next asks for them. A burst of
    // model signals thus costs one pass over the records instead of one each.
    m_footersDirty = true;
    if (m_footer) m_footer->update();
}

QString DBGridEh::footerText(int column, int footerRow) const {
    computeFooters();
    if (column < 0 || column >= m_footerTexts.size()) return QString();
    // value() gives an empty string for a footer row this column has no entry for, so columns may
    // have footer lists of different lengths.
    return m_footerTexts[column].value(footerRow);
}

void DBGridEh::computeFooters() const {
    if (!m_footersDirty) return;
    // Cleared before the work starts, so a call that comes back here during the computation
    // returns at once.
    m_footersDirty = false;
    m_footerTexts.clear();
    m_footerTexts.resize(m_columns.size());
    ClientDataSet* ds = dataSet();
    const bool active = ds && ds->active();
    // An inactive dataset counts as 0 records: a RecordCount footer then shows 0, while sums,
    // averages and counts stay blank.
    const int rows = active ? ds->recordCount() : 0;
    for (int c = 0; c < m_columns.size(); ++c) {
        const DBGridColumn& col = m_columns[c];
        QVector<QString>& out = m_footerTexts[c];
        for (const DBGridFooter& f : col.footers) {
            QString text;
            switch (f.kind) {
            case DBGridFooter::Kind::None:
                break;
            case DBGridFooter::Kind::Text:
                text = f.text;
                break;
            case DBGridFooter::Kind::RecordCount:
                text = f.text + QString::number(rows);
                break;
            case DBGridFooter::Kind::Sum:
            case DBGridFooter::Kind::Average:
            case DBGridFooter::Kind::Count: {
                const int field = m_model->fieldOfColumn(c);
                // Leaves the switch with an empty text, which is still appended below, so the
                // footer rows after it keep their positions.
                if (!active || field < 0) break;
                long double sum = 0;
                int n = 0;
                for (int r = 0; r < rows; ++r) {
                    // Nulls count neither in the sum nor in the divisor: 10, null and 20 give a
                    // count of 2 and an average of 15.
                    if (ds->isNullAt(r, field)) continue;
                    sum += ds->valueAt(r, field).toDouble();
                    ++n;
                }
                if (f.kind == DBGridFooter::Kind::Count) {
                    text = f.text + QString::number(n);
                    break;
                }
                // With no values at all the average is 0, which avoids dividing by zero.
                const double value = f.kind == DBGridFooter::Kind::Sum ? double(sum) : (n ? double(sum / n) : 0.0);
                QString fmt = f.displayFormat;
                // The footer's own format comes first, then the column's, unless that one contains
                // a lowercase y. The last resort depends on the field: a sum over an integer field
                // has no decimals, while its average has two.
                if (fmt.isEmpty() && !col.displayFormat.isEmpty() && !col.displayFormat.contains(QLatin1Char('y')))
                    fmt = col.displayFormat;
                if (fmt.isEmpty())
                    fmt = ds->fieldDefs().at(field).type == FieldType::Integer && f.kind == DBGridFooter::Kind::Sum
                              ? QStringLiteral("#,##0")
                              : QStringLiteral("#,##0.00");
                text = f.text + DisplayFormat::formatNumber(value, fmt);
                break;
            }
            }
            out << text;
        }
    }
}

// ------------------------------------------------------------------ sorting

void DBGridEh::titleClick(int column, bool add) {
    ClientDataSet* ds = dataSet();
    const int field = m_model->fieldOfColumn(column);
    // A column without a title button or a field, or a dataset that isn't active, can't be sorted,
    // so the click is only reported.
    if (!ds || !ds->active() || field < 0 || !this->column(column).titleButton) {
        Q_EMIT titleBtnClick(column);
        return;
    }
    // Works on a copy so that m_sort stays as it is until the dataset has taken the new index.
    QList<SortEntry> sort = m_sort;
    int found = -1;
    for (int i = 0; i < sort.size(); ++i)
        if (sort[i].column == column) found = i;
    // With A sorted upwards, Ctrl+click on B gives A, B, and another Ctrl+click on B turns only B
    // round. A plain click on B then leaves B alone in the list, again with its direction
    // reversed.
    if (add) {
        if (found >= 0)
            sort[found].descending = !sort[found].descending;
        else
            sort << SortEntry{column, false};
    } else {
        const bool desc = found >= 0 ? !sort[found].descending : false;
        sort = {SortEntry{column, desc}};
    }
    QStringList fields;
    QList<bool> desc;
    for (const SortEntry& s : sort) {
        fields << ds->fieldDefs().at(m_model->fieldOfColumn(s.column)).name;
        desc << s.descending;
    }
    try {
        // Comes before the index is touched, so if it throws, the present sort index is still in
        // place.
        ds->checkBrowseMode();
        // The grid uses one index name for all its sorts, so the old definition has to go before
        // the new one can be added under it.
        if (ds->hasIndex(QString::fromLatin1(SortIndexName))) ds->deleteIndex(QString::fromLatin1(SortIndexName));
        ds->addIndex(QString::fromLatin1(SortIndexName), fields, desc);
        ds->setIndexName(QString::fromLatin1(SortIndexName));
        m_sort = sort;
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        MessageService::instance().warning(QStringLiteral("详细：") + QString::fromUtf8(e.what()),
                                           window()->windowTitle());
    }
    updateSortMarks();
    Q_EMIT titleBtnClick(column);
}

void DBGridEh::clearSort() {
    // Forgets the marks only; the dataset keeps whatever index it is using.
    m_sort.clear();
    updateSortMarks();
}

void DBGridEh::syncSortFromDataSet() {
    ClientDataSet* ds = dataSet();
    // Marks are shown only while the dataset is using the grid's own sort index. If other code has
    // picked another index, or the dataset is closed, the entries are dropped.
    if (!m_sort.isEmpty() &&
        (!ds || !ds->active() || ds->indexName().compare(QString::fromLatin1(SortIndexName), Qt::CaseInsensitive) != 0))
        m_sort.clear();
    updateSortMarks();
}

void DBGridEh::updateSortMarks() {
    QList<QPair<int, bool>> marks;
    for (const SortEntry& s : m_sort) marks << qMakePair(s.column, s.descending);
    m_header->setSortMarks(marks);
    if (m_frozen) static_cast<DBGridHeader*>(m_frozen->horizontalHeader())->setSortMarks(marks);
}

// ------------------------------------------------------------------ selection

QList<Bookmark> DBGridEh::selectedBookmarks() const {
    QList<Bookmark> out;
    ClientDataSet* ds = dataSet();
    if (!ds) return out;
    // Returns the picks in the order they were made, not in row order, and leaves out bookmarks
    // the dataset no longer accepts.
    for (const Bookmark& b : m_selOrder)
        if (m_selectedSlots.contains(b.slot) && ds->bookmarkValid(b)) out << b;
    return out;
}

bool DBGridEh::isRowSelected(int row) const {
    if (m_selectedSlots.isEmpty()) return false;
    ClientDataSet* ds = dataSet();
    if (!ds) return false;
    const Bookmark b = ds->bookmarkAt(row);
    // A slot is compared only within the epoch in which the picks were made. Otherwise a slot
    // number used again for another record could make that record look picked.
    return !b.isNull() && b.epoch == m_selEpoch && m_selectedSlots.contains(b.slot);
}

void DBGridEh::setRowSelected(int row, bool on) {
    ClientDataSet* ds = dataSet();
    if (!ds || row < 0 || row >= ds->recordCount()) return;
    endRange();
    const Bookmark b = ds->bookmarkAt(row);
    // A new epoch makes the stored slots meaningless, so the old picks are dropped before this one
    // is added.
    if (b.epoch != m_selEpoch) {
        m_selOrder.clear();
        m_selectedSlots.clear();
        m_selEpoch = b.epoch;
    }
    // The list keeps the order and the set makes lookups fast. Both must change together, and the
    // set is asked first so that no row enters the list twice.
    if (on && !m_selectedSlots.contains(b.slot)) {
        m_selOrder << b;
        m_selectedSlots.insert(b.slot);
    } else if (!on && m_selectedSlots.remove(b.slot)) {
        m_selOrder.removeAll(b);
    }
    viewport()->update();
    if (m_frozen) m_frozen->viewport()->update();
    Q_EMIT selectionChangedRows();
}

void DBGridEh::selectRowRange(int first, int last) {
    ClientDataSet* ds = dataSet();
    if (!ds || ds->recordCount() == 0) return;
    endRange();
    // Runs in either direction and so fixes the order of the picks: from 5 to 2 they are added as
    // 5, 4, 3, 2.
    const int step = first <= last ? 1 : -1;
    for (int r = first;; r += step) {
        // Rows outside the dataset are passed over, so -1 to 2 picks rows 0 to 2.
        if (r >= 0 && r < ds->recordCount()) {
            const Bookmark b = ds->bookmarkAt(r);
            if (b.epoch != m_selEpoch) {
                m_selOrder.clear();
                m_selectedSlots.clear();
                m_selEpoch = b.epoch;
            }
            if (!m_selectedSlots.contains(b.slot)) {
                m_selOrder << b;
                m_selectedSlots.insert(b.slot);
            }
        }
        // Tested after the body, so the last row is included and equal ends still pick one row.
        if (r == last) break;
    }
    viewport()->update();
    if (m_frozen) m_frozen->viewport()->update();
    Q_EMIT selectionChangedRows();
}

void DBGridEh::selectAllRows() {
    ClientDataSet* ds = dataSet();
    if (ds && ds->recordCount() > 0) selectRowRange(0, ds->recordCount() - 1);
}

void DBGridEh::clearSelectedRows() {
    m_anchorRow = -1;
    endRange();
    // With nothing picked there is no repaint and no signal, though the anchor is already
    // forgotten by then.
    if (m_selOrder.isEmpty() && m_selectedSlots.isEmpty()) return;
    m_selOrder.clear();
    m_selectedSlots.clear();
    viewport()->update();
    if (m_frozen) m_frozen->viewport()->update();
    Q_EMIT selectionChangedRows();
}

void DBGridEh::handleRowPress(int row, int column, Qt::KeyboardModifiers mods) {
    Q_UNUSED(column);
    if (row < 0) return;
    if (mods & Qt::ControlModifier) {
        setRowSelected(row, !isRowSelected(row));
        m_anchorRow = row;
    } else if (mods & Qt::ShiftModifier) {
        extendRangeTo(row, currentRow());
    } else {
        // clearSelectedRows resets the anchor to -1, so the new anchor has to be set after it.
        clearSelectedRows();
        m_anchorRow = row;
    }
}

// Shift+click and Shift+arrows: the rows from the anchor to `row` join what was picked
// before the range began; rows the range gives up again leave unless picked before.
// Only the rows between the old and the new end are visited, so holding Shift+PageDown
// over a large data set stays cheap.
void DBGridEh::extendRangeTo(int row, int from) {
    ClientDataSet* ds = dataSet();
    const int n = ds ? ds->recordCount() : 0;
    if (row < 0 || row >= n) return;
    const quint64 epoch = ds->bookmarkAt(row).epoch;
    if (epoch != m_selEpoch) {
        m_selOrder.clear();
        m_selectedSlots.clear();
        m_selEpoch = epoch;
        endRange();
    }
    if (m_rangeEnd < 0 || m_rangeEnd >= n || m_anchorRow < 0 || m_anchorRow >= n) {
        // A new range starts where the cursor was: a click or a move put it there.
        m_anchorRow = from >= 0 && from < n ? from : row;
        // Remembers what was picked before this range. Those rows stay picked even if the range
        // grows over them and then shrinks again.
        m_rangeBase = m_selectedSlots;
        m_rangeEnd = -1;
    }
    const int a = m_anchorRow;
    // Tells whether r lies between the anchor and an end, both included, on whichever side the end
    // is. With the anchor at 5, row 6 is within end 8 but not within end 2; a negative end
    // contains nothing.
    auto within = [a](int end, int r) { return end < 0 ? false : end >= a ? r >= a && r <= end : r <= a && r >= end; };
    if (m_rangeEnd >= 0) {
        // What the range gives up is its tail from the old end back towards the anchor.
        QSet<quint32> dropped;
        const int back = m_rangeEnd >= a ? -1 : 1;
        // With the anchor at 3 and the old end at 8, a new end at 5 gives up 8, 7 and 6. If the
        // new end is 1, on the other side, the walk goes back to the anchor and stops there.
        for (int r = m_rangeEnd; r != a && !within(row, r); r += back) {
            const quint32 slot = ds->bookmarkAt(r).slot;
            if (!m_rangeBase.contains(slot) && m_selectedSlots.remove(slot)) dropped.insert(slot);
        }
        // Removes all dropped rows from the list in one pass, where a removal per row would scan
        // the list each time.
        if (!dropped.isEmpty()) m_selOrder.removeIf([&dropped](const Bookmark& b) { return dropped.contains(b.slot); });
    }
    // A shrinking range adds nothing; growing on the same side starts at the old end.
    if (m_rangeEnd < 0 || !within(m_rangeEnd, row)) {
        const int step = row >= a ? 1 : -1;
        // With the anchor at 3 and the old end at 5, a new end at 8 starts at 5 and adds 6 to 8.
        // After a jump across the anchor, from 6 to 1, it starts at the anchor and adds 2 and 1.
        for (int r = m_rangeEnd >= 0 && within(row, m_rangeEnd) ? m_rangeEnd : a;; r += step) {
            const Bookmark b = ds->bookmarkAt(r);
            if (!m_selectedSlots.contains(b.slot)) {
                m_selOrder << b;
                m_selectedSlots.insert(b.slot);
            }
            if (r == row) break;
        }
    }
    m_rangeEnd = row;
    viewport()->update();
    if (m_frozen) m_frozen->viewport()->update();
    Q_EMIT selectionChangedRows();
}

// ------------------------------------------------------------------ current row

int DBGridEh::currentRow() const {
    ClientDataSet* ds = dataSet();
    return ds ? ds->currentRow() : -1;
}

int DBGridEh::firstVisibleColumn() const {
    // Searches in display order but returns a logical index, or 0 when all columns are hidden.
    for (int v = 0; v < m_header->count(); ++v)
        if (!isColumnHidden(m_header->logicalIndex(v))) return m_header->logicalIndex(v);
    return 0;
}

void DBGridEh::setCurrentRow(int row) {
    // The hook runs before the dataset moves, and only for a row other than the current one. If
    // the model then refuses the move, the view is left alone.
    if (beforeRowChange && row != m_model->currentRow()) beforeRowChange(row);
    if (!m_model->setCurrentRow(row)) return;
    onDataSetCurrentChanged(row);
}

void DBGridEh::onDataSetCurrentChanged(int row) {
    // Comes before the range check, so that the header hears of a missing current row as well.
    static_cast<DBGridHeader*>(verticalHeader())->setCurrentRowMark(row);
    viewport()->update();
    if (m_frozen) m_frozen->viewport()->update();
    if (row < 0 || row >= m_model->rowCount()) return;
    if (currentIndex().row() == row) return;
    // While this is set, currentChanged returns early, so a move that came from the dataset isn't
    // sent back to it.
    m_syncingCurrent = true;
    m_model->setSubmitBlocked(true);
    // The cursor keeps its column when it changes rows; without a current cell it goes to the
    // first visible column.
    const int col = currentIndex().isValid() ? currentIndex().column() : firstVisibleColumn();
    const QModelIndex idx = m_model->index(row, col);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    scrollTo(idx);
    m_model->setSubmitBlocked(false);
    m_syncingCurrent = false;
}

void DBGridEh::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (m_syncingCurrent || !current.isValid()) return;
    ClientDataSet* ds = dataSet();
    // The view and the dataset already agree, so neither the hook nor the model is called.
    if (!ds || current.row() == ds->currentRow()) return;
    if (beforeRowChange) beforeRowChange(current.row());
    if (!m_model->setCurrentRow(current.row())) {
        // The old record stayed in edit: go back to it.
        m_syncingCurrent = true;
        // The view has already moved by the time this runs, so a refusal means moving it back.
        // Only the row returns to the dataset's; the newly chosen column is kept.
        selectionModel()->setCurrentIndex(m_model->index(ds->currentRow(), current.column()),
                                          QItemSelectionModel::NoUpdate);
        m_syncingCurrent = false;
    }
}

void DBGridEh::onModelReset() {
    // The header keeps the user's order, widths and hidden columns across data resets.
    if (m_autoColumns)
        applyColumns();
    else
        invalidateFooters();
    // Row numbers mean other records now.
    m_anchorRow = -1;
    endRange();
    // Records that went away leave the selection.
    const QList<Bookmark> kept = selectedBookmarks();
    // selectedBookmarks only filters the list, so an equal size means that nothing was dropped and
    // the set needn't be rebuilt.
    if (kept.size() != m_selOrder.size()) {
        m_selOrder = kept;
        m_selectedSlots.clear();
        for (const Bookmark& b : kept) m_selectedSlots.insert(b.slot);
    }
    syncSortFromDataSet();
    onDataSetCurrentChanged(currentRow());
}

// ------------------------------------------------------------------ cells

DBGridCellParams DBGridEh::cellParams(int row, int column) const {
    return cellParamsFor(row, column, false);
}

DBGridCellParams DBGridEh::printCellParams(int row, int column) const {
    return cellParamsFor(row, column, true);
}

DBGridCellParams DBGridEh::cellParamsFor(int row, int column, bool paper) const {
    DBGridCellParams cp;
    cp.dataSet = dataSet();
    cp.row = row;
    cp.column = column;
    const QModelIndex idx = m_model->index(row, column);
    cp.text = m_model->data(idx, Qt::DisplayRole).toString();
    const QVariant al = m_model->data(idx, Qt::TextAlignmentRole);
    cp.alignment = al.isValid() ? Qt::Alignment(al.toInt()) : (Qt::AlignLeft | Qt::AlignVCenter);
    cp.font = font();
    // Paper shows neither the cursor nor the selection, and is white whatever the palette.
    cp.selected = !paper && isRowSelected(row);
    cp.current = !paper && row == currentRow();
    const QPalette& pal = palette();
    cp.background = paper ? QColor(Qt::white) : pal.color(QPalette::Base);
    cp.foreground = paper ? QColor(Qt::black) : pal.color(QPalette::Text);
    // Set before the hooks run, so a hook can replace the row highlight with a colour of its own.
    if (cp.current) cp.background = QColor(204, 232, 255);  // row highlight
    // The grid's hook goes first, so the column's hook sees its result and has the last word
    // between the two.
    if (onGetCellParams) onGetCellParams(cp);
    if (const DBGridCellHook& hook = this->column(column).onGetCellParams) hook(cp);
    // Selection colours are applied after the hooks: a picked row shows the highlight even where a
    // hook chose another background.
    if (cp.selected) {
        cp.background = pal.color(QPalette::Highlight);
        cp.foreground = pal.color(QPalette::HighlightedText);
    }
    return cp;
}

QString DBGridEh::cellText(int row, int column) const {
    const DBGridColumn& c = this->column(column);
    // Without hooks the model's text is what the cell shows, so searches skip the work of building
    // full parameters. A hook may change the text, and then it has to run.
    if (!c.onGetCellParams && !onGetCellParams)
        return m_model->data(m_model->index(row, column), Qt::DisplayRole).toString();
    return cellParams(row, column).text;
}

void DBGridEh::toggleCheck(const QModelIndex& index) {
    if (!index.isValid() || !(m_model->flags(index) & Qt::ItemIsUserCheckable)) return;
    const bool checked = m_model->data(index, Qt::CheckStateRole).toInt() == Qt::Checked;
    // A state other than Checked, a partial one included, becomes Checked.
    m_model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// ------------------------------------------------------------------ searching

int DBGridEh::findRowStartingWith(int column, const QString& text) const {
    const int rows = m_model->rowCount();
    // Starts at the top whatever the current row is. An empty text would match row 0, so the key
    // handler tests for that before calling.
    for (int r = 0; r < rows; ++r)
        if (cellText(r, column).startsWith(text, Qt::CaseInsensitive)) return r;
    return -1;
}

int DBGridEh::findRowContaining(const QString& text, int column, int fromRow) const {
    const int rows = m_model->rowCount();
    if (rows == 0 || text.isEmpty()) return -1;
    for (int i = 1; i <= rows; ++i) {
        // Starts after fromRow, wraps round and tries fromRow itself last: with 5 rows and fromRow
        // 3 the order is 4, 0, 1, 2, 3.
        const int r = (fromRow + i) % rows;
        if (column >= 0) {
            if (cellText(r, column).contains(text, Qt::CaseInsensitive)) return r;
            continue;
        }
        // A negative column means a search through the visible columns; hidden ones are skipped so
        // that a hit can be seen.
        for (int c = 0; c < m_model->columnCount(); ++c)
            if (!isColumnHidden(c) && cellText(r, c).contains(text, Qt::CaseInsensitive)) return r;
    }
    return -1;
}

void DBGridEh::showFindDialog() {
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("查找"), QStringLiteral("查找内容："),
                                               QLineEdit::Normal, m_incText, &ok);
    if (!ok || text.isEmpty()) return;
    const int row = findRowContaining(text, -1, qMax(0, currentRow()));
    if (row >= 0)
        setCurrentRow(row);
    else
        MessageService::instance().information(QStringLiteral("详细：没有找到\"") + text + QStringLiteral("\"！"),
                                               QStringLiteral("查找"));
}

// ------------------------------------------------------------------ input

void DBGridEh::moveToNextColumn() {
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) return;
    // Follows the order on screen, not the logical one. After the last visible column it goes on
    // to the first one of the next row, and in the last row it stays put.
    for (int v = m_header->visualIndex(cur.column()) + 1; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (!isColumnHidden(logical)) {
            setCurrentIndex(m_model->index(cur.row(), logical));
            return;
        }
    }
    if (cur.row() + 1 < m_model->rowCount()) setCurrentIndex(m_model->index(cur.row() + 1, firstVisibleColumn()));
}

void DBGridEh::keyPressEvent(QKeyEvent* e) {
    if (onKeyDown && onKeyDown(e)) return;
    // Drops the keypad flag, so Enter and the arrows on the keypad count as unmodified keys.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->matches(QKeySequence::Find)) {
        showFindDialog();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAllRows();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && state() != EditingState) {
        if (mods == Qt::NoModifier && m_enterAsTab) {
            moveToNextColumn();
            return;
        }
        // An ignored event goes on to the parent widget, which lets a dialog react to Enter with
        // its default button.
        e->ignore();
        return;
    }
    const QModelIndex cur = currentIndex();
    if (e->key() == Qt::Key_Space && mods == Qt::NoModifier && cur.isValid() && column(cur.column()).checkBox) {
        toggleCheck(cur);
        return;
    }
    const bool editableCell = cur.isValid() && (m_model->flags(cur) & Qt::ItemIsEditable);
    // In an editable cell typing should open the editor, so the incremental search works only
    // where the cell can't be edited.
    if (m_incSearchEnabled && !editableCell && state() != EditingState) {
        const int col = cur.isValid() ? cur.column() : firstVisibleColumn();
        if (e->key() == Qt::Key_Escape && !m_incText.isEmpty()) {
            m_incText.clear();
            return;
        }
        if (e->key() == Qt::Key_Backspace && !m_incText.isEmpty()) {
            m_incText.chop(1);
            m_incTimer.restart();
            // Once the last letter is gone there is no search, and the cursor stays where it is.
            if (!m_incText.isEmpty()) {
                const int row = findRowStartingWith(col, m_incText);
                if (row >= 0) setCurrentRow(row);
            }
            return;
        }
        const QString t = e->text();
        if (!t.isEmpty() && t.at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            // Letters typed within 2000 ms in one column add up: a, then b, looks for "ab". After
            // a longer pause, or in another column, b starts a new search. isValid is tested first
            // because a timer that hasn't started has no usable elapsed time.
            if (m_incColumn != col || !m_incTimer.isValid() || m_incTimer.elapsed() > 2000) m_incText.clear();
            m_incColumn = col;
            m_incTimer.restart();
            const QString candidate = m_incText + t;
            const int row = findRowStartingWith(col, candidate);
            // A letter that leads to no match is dropped with a beep, and m_incText keeps the part
            // that did match, so the user can simply type another letter.
            if (row >= 0) {
                m_incText = candidate;
                setCurrentRow(row);
            } else {
                QApplication::beep();
            }
            return;
        }
    }
    // The base class moves the cursor, and the dataset may refuse the move. Comparing the row
    // before and after shows whether it really changed.
    const int before = currentRow();
    QTableView::keyPressEvent(e);
    const int after = currentRow();
    if (after == before || after < 0) return;
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (mods & Qt::ShiftModifier) {
            // The old row is passed along because a new range starts where the cursor was before
            // the key.
            extendRangeTo(after, before);
        } else {
            // A plain move keeps the picked rows and only shifts the place from which the next
            // Shift range starts.
            m_anchorRow = after;
            endRange();
        }
        break;
    default:
        break;
    }
}

void DBGridEh::mousePressEvent(QMouseEvent* e) {
    const QModelIndex idx = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && idx.isValid()) {
        // Must come before the base class moves the cursor, because a Shift press takes the old
        // current row as the start of a new range.
        handleRowPress(idx.row(), idx.column(), e->modifiers());
        QTableView::mousePressEvent(e);
        // With Ctrl or Shift held, a click only picks rows and leaves the box alone.
        if (column(idx.column()).checkBox && !(e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
            toggleCheck(idx);
        return;
    }
    QTableView::mousePressEvent(e);
}

void DBGridEh::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableView::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) Q_EMIT gridDblClick();
}

bool DBGridEh::eventFilter(QObject* watched, QEvent* event) {
    if (m_frozen && watched == m_frozen->viewport()) {
        if (event->type() == QEvent::Wheel) {
            // The overlay has no rows to scroll: the grid scrolls, the overlay follows.
            QCoreApplication::sendEvent(viewport(), event);
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QModelIndex idx = m_frozen->indexAt(me->position().toPoint());
            if (me->button() == Qt::LeftButton && idx.isValid()) {
                // The overlay takes no focus itself, so a press in it hands the focus to the grid
                // and the keys work from there.
                setFocus(Qt::MouseFocusReason);
                if (event->type() == QEvent::MouseButtonPress) {
                    handleRowPress(idx.row(), idx.column(), me->modifiers());
                    // The overlay shows the same model, so its index is valid in the grid as it
                    // stands. As in mousePressEvent, the cursor moves only after the row press was
                    // handled.
                    setCurrentIndex(idx);
                    if (column(idx.column()).checkBox && !(me->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
                        toggleCheck(idx);
                } else {
                    Q_EMIT gridDblClick();
                }
            }
            // Presses and double clicks stop here with any button and also beside the cells, so
            // the overlay's own mouse handling doesn't act on them a second time.
            return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}

}  // namespace platform
