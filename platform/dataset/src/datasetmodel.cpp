/*
 * Presents a client data set as a Qt table model and writes cell edits back to it. Data set
 * signals are turned into the matching begin/end calls of the model, and m_rows, m_columns and
 * m_fieldOf change only inside such a pair, so views see a consistent table. Reads go from a
 * column through m_fieldOf to a field of the data set, and no values are stored here. Edits move
 * the data set to the row, open it for editing and set the field; submit() posts later. Exceptions
 * from these steps end here as editFailed or a plain false.
 */
#include <platform/datasetmodel.h>
#include <platform/displayformat.h>

namespace platform {

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

DataSetModel::DataSetModel(ClientDataSet* dataSet, QObject* parent) : QAbstractTableModel(parent) {
    setDataSet(dataSet);
}

DataSetModel::~DataSetModel() = default;

// Accepts null, which leaves an empty table. The old connections are cut before the pointer
// changes, otherwise signals of the previous data set would keep altering m_rows.
void DataSetModel::setDataSet(ClientDataSet* dataSet) {
    beginResetModel();
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    connectDataSet();
    resolveColumns();
    m_rows = m_dataSet ? m_dataSet->recordCount() : 0;
    endResetModel();
}

void DataSetModel::connectDataSet() {
    ClientDataSet* ds = m_dataSet;
    if (!ds) return;
    // Opens a reset that only the wasReset handler closes, so the data set has to emit the two
    // signals as a pair.
    m_connections << connect(ds, &ClientDataSet::aboutToReset, this, [this] { beginResetModel(); });
    m_connections << connect(ds, &ClientDataSet::wasReset, this, [this] {
        // The reset may have brought other fields, so the column mapping and the row count are
        // both taken afresh before views read again.
        resolveColumns();
        m_rows = m_dataSet ? m_dataSet->recordCount() : 0;
        endResetModel();
    });
    m_connections << connect(ds, &ClientDataSet::rowsAboutToBeInserted, this,
                             [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    m_connections << connect(ds, &ClientDataSet::rowsInserted, this, [this](int first, int last) {
        // The count changes between the begin and end calls, as Qt requires. It is adjusted by the
        // range, not read from the data set: rows 3 to 5 add 5 - 3 + 1 = 3.
        m_rows += last - first + 1;
        endInsertRows();
    });
    m_connections << connect(ds, &ClientDataSet::rowsAboutToBeRemoved, this,
                             [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
    m_connections << connect(ds, &ClientDataSet::rowsRemoved, this, [this](int first, int last) {
        m_rows -= last - first + 1;
        endRemoveRows();
    });
    m_connections << connect(ds, &ClientDataSet::rowAboutToBeMoved, this, [this](int from, int to) {
        // Qt wants the destination as the row to insert before, counted before the move. Moving
        // row 2 to 5 therefore passes 6, while moving 5 to 2 passes 2. For from == to,
        // beginMoveRows() returns false and m_moving stops the rowMoved handler from calling
        // endMoveRows() without a matching begin.
        m_moving = beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    });
    m_connections << connect(ds, &ClientDataSet::rowMoved, this, [this](int, int) {
        if (m_moving) endMoveRows();
        m_moving = false;
    });
    m_connections << connect(ds, &ClientDataSet::rowChanged, this, [this](int row) {
        // Without columns, the right-hand index would be built from column -1, so nothing is
        // emitted.
        if (row >= 0 && row < m_rows && columnCount() > 0)
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    m_connections << connect(ds, &ClientDataSet::currentChanged, this,
                             [this](int row) { Q_EMIT currentRowChanged(row); });
    // QObject emits destroyed from its base destructor, when the ClientDataSet part is already
    // gone; the handler must not call the data set. Emptying m_fieldOf makes fieldOfColumn()
    // return -1 for every column, which keeps later reads away from it.
    m_connections << connect(ds, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_connections.clear();
        m_fieldOf.clear();
        m_rows = 0;
        endResetModel();
    });
}

void DataSetModel::setColumns(const QList<GridColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    // Clearing the flag keeps these columns through later resets; with it set, resolveColumns()
    // replaces them by the visible fields each time.
    m_fieldColumns = false;
    resolveColumns();
    endResetModel();
}

void DataSetModel::useFieldColumns() {
    beginResetModel();
    m_fieldColumns = true;
    resolveColumns();
    endResetModel();
}

// Keeps m_fieldOf parallel to m_columns, with -1 for a column that has no field name or when there
// is no data set. Call it only within a model reset, because it can change the number of columns.
void DataSetModel::resolveColumns() {
    if (m_fieldColumns) {
        m_columns.clear();
        if (m_dataSet) {
            const QList<FieldDef> defs = m_dataSet->fieldDefs();
            for (int f = 0; f < defs.size(); ++f) {
                if (!m_dataSet->fieldVisible(f)) continue;
                GridColumn c;
                c.fieldName = defs[f].name;
                m_columns << c;
            }
        }
    }
    m_fieldOf.assign(size_t(m_columns.size()), -1);
    if (!m_dataSet) return;
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (!m_columns[i].fieldName.isEmpty()) m_fieldOf[size_t(i)] = m_dataSet->fieldIndex(m_columns[i].fieldName);
}

GridColumn DataSetModel::column(int column) const {
    return m_columns.value(column);
}

int DataSetModel::fieldOfColumn(int column) const {
    return column >= 0 && size_t(column) < m_fieldOf.size() ? m_fieldOf[size_t(column)] : -1;
}

int DataSetModel::columnOfField(const QString& name) const {
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].fieldName.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

int DataSetModel::currentRow() const {
    return m_dataSet ? m_dataSet->currentRow() : -1;
}

bool DataSetModel::setCurrentRow(int row) {
    if (!m_dataSet || !m_dataSet->active()) return false;
    try {
        return m_dataSet->moveToRow(row);
    } catch (const std::exception& e) {
        Q_EMIT editFailed(QString::fromUtf8(e.what()));
        return false;
    }
}

// Answers from m_rows and not from the data set, whose own count can already differ while a
// begin/end pair is open. A valid parent gets 0 because table cells have no children.
int DataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Every level must agree: the data set, its allowed operations, the grid column and the field.
bool DataSetModel::editable(int column) const {
    if (!m_dataSet || !m_dataSet->active() || !m_editingAllowed) return false;
    if (m_dataSet->readOnly() || !m_dataSet->allowedOperations().testFlag(Operation::Modify)) return false;
    const int f = fieldOfColumn(column);
    // The f < 0 test comes first because it also rejects column numbers out of range before
    // m_columns is indexed.
    if (f < 0 || m_columns[column].readOnly) return false;
    return !m_dataSet->fieldReadOnly(f);
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!m_dataSet || !index.isValid() || index.row() >= m_rows || index.column() >= columnCount()) return QVariant();
    const int row = index.row();
    const GridColumn& col = m_columns[index.column()];
    const int f = fieldOfColumn(index.column());
    if (f < 0) return QVariant();  // the grid fills unbound columns itself
    switch (role) {
    case Qt::DisplayRole:
        // A check box column shows no text, so its value appears only as the check state.
        if (col.checkBox) return QVariant();
        if (!col.displayFormat.isEmpty())
            return DisplayFormat::format(m_dataSet->valueAt(row, f), m_dataSet->fieldDefs().at(f).type,
                                         col.displayFormat);
        return m_dataSet->displayTextAt(row, f);
    case Qt::EditRole:
        return m_dataSet->valueAt(row, f);
    case Qt::CheckStateRole:
        if (!col.checkBox) return QVariant();
        // The box compares text, so any text other than checkedValue shows as unchecked.
        return m_dataSet->textAt(row, f) == col.checkedValue ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole: {
        // An explicit alignment wins even over the centring of check boxes.
        if (col.alignment) return int(col.alignment);
        const FieldType t = m_dataSet->fieldDefs().at(f).type;
        if (col.checkBox) return int(Qt::AlignCenter);
        return int((t == FieldType::Integer || t == FieldType::Float ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    }
    case UpdateStatusRole:
        return int(m_dataSet->updateStatusAt(row));
    case FieldNameRole:
        return col.fieldName;
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole) return QVariant();
    const GridColumn& col = m_columns[section];
    if (!col.title.isEmpty()) return col.title;
    const int f = fieldOfColumn(section);
    // f >= 0 implies a data set, since resolveColumns() leaves -1 everywhere without one; no null
    // test is needed here.
    return f >= 0 ? m_dataSet->fieldDisplayLabel(f) : col.fieldName;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Check box columns become checkable but not editable, so a click toggles them and no text
    // editor opens.
    if (editable(index.column()))
        fl |= m_columns[index.column()].checkBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= m_rows || !editable(index.column())) return false;
    const GridColumn& col = m_columns[index.column()];
    QVariant v;
    // Each kind of column accepts just its own role; a text edit on a check box column, for
    // example, returns false.
    if (role == Qt::CheckStateRole && col.checkBox)
        v = value.toInt() == Qt::Checked ? col.checkedValue : col.uncheckedValue;
    else if (role == Qt::EditRole && !col.checkBox)
        v = value;
    else
        return false;
    try {
        // setFieldValue() takes no row and works on the current record, so the move must succeed
        // first; otherwise the value would land in another row.
        if (!m_dataSet->moveToRow(index.row())) return false;
        m_dataSet->edit();
        m_dataSet->setFieldValue(fieldOfColumn(index.column()), v);
        return true;
    } catch (const Abort&) {
        // Abort ends the edit silently, while other exceptions reach the user through editFailed.
        return false;
    } catch (const std::exception& e) {
        Q_EMIT editFailed(QString::fromUtf8(e.what()));
        return false;
    }
}

bool DataSetModel::submit() {
    // True here means there is nothing to save now, which lets the view carry on; false is kept
    // for a post that did not go through.
    if (!m_dataSet || !m_dataSet->active() || m_submitBlocked || m_dataSet->cancellingInsert()) return true;
    try {
        return m_dataSet->tryPost();
    } catch (const std::exception& e) {
        Q_EMIT editFailed(QString::fromUtf8(e.what()));
        return false;
    }
}

void DataSetModel::revert() {
    if (m_dataSet && m_dataSet->active()) m_dataSet->cancel();
}

}  // namespace platform
