/*
 * An editable combo box that shows one field of a list and stores another, the key, through a
 * field link. Text turns into a key in keyForText and a key into text in setValue, both by a
 * linear search of the list. Changes from the link come in through readField, and the user's go
 * out through commitUser. m_loading is raised while code changes the text, so that commitUser does
 * not take it for input.
 */
#include <platform/datasetmodel.h>
#include <platform/dblookupcomboboxeh.h>

#include <QFocusEvent>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

namespace platform {

DBLookupComboboxEh::DBLookupComboboxEh(QWidget* parent) : QComboBox(parent), m_link(new FieldLink(this)) {
    // Comes first because the line edit used below exists only in an editable box, and a completer
    // can be set only on one.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    m_model = new DataSetModel(this);
    m_model->setEditingAllowed(false);
    setModel(m_model);
    m_view = new QTableView(this);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setView(m_view);
    auto* completer = new QCompleter(m_model, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    setCompleter(completer);
    // The box keeps what it shows when the list is reloaded or refiltered.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_savedText = currentText(); });
    // The reset drops the current item and with it the text, so the text saved just before is put
    // back.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_loading = true;
        setCurrentIndex(-1);
        setEditText(m_savedText);
        m_loading = false;
    });
    connect(m_link, &FieldLink::valueChanged, this, [this] { readField(); });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) { commitUser(); });
    connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { commitUser(); });
}

DBLookupComboboxEh::~DBLookupComboboxEh() = default;

void DBLookupComboboxEh::setListSource(ClientDataSet* list) {
    m_list = list;
    rebuildModel();
}

void DBLookupComboboxEh::setKeyField(const QString& name) {
    m_keyField = name;
    readField();
}

void DBLookupComboboxEh::setListField(const QString& name) {
    m_listField = name;
    rebuildModel();
}

void DBLookupComboboxEh::setDropDownColumns(const QList<GridColumn>& columns) {
    m_columns = columns;
    rebuildModel();
}

// Ends with readField, so an active link's value replaces the kept text; with an inactive link the
// text stays.
void DBLookupComboboxEh::rebuildModel() {
    const QString keep = currentText();
    m_loading = true;
    QList<GridColumn> cols = m_columns;
    int listCol = -1;
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].fieldName.compare(m_listField, Qt::CaseInsensitive) == 0) listCol = i;
    // A list field missing from the drop-down columns is added, as the model must hold it for
    // display and completion. It is shown only if it is the sole column: columns "code" and "city"
    // with list field "name" give a hidden third one at index 2.
    if (listCol < 0 && !m_listField.isEmpty()) {
        GridColumn c;
        c.fieldName = m_listField;
        c.visible = cols.isEmpty();
        cols << c;
        listCol = int(cols.size()) - 1;
    }
    m_model->setDataSet(m_list);
    m_model->setColumns(cols);
    setModelColumn(qMax(0, listCol));
    if (completer()) completer()->setCompletionColumn(qMax(0, listCol));
    for (int i = 0; i < cols.size(); ++i) {
        m_view->setColumnHidden(i, !cols[i].visible);
        if (cols[i].width > 0) m_view->setColumnWidth(i, cols[i].width);
    }
    m_view->horizontalHeader()->setVisible(cols.size() > 1);
    setCurrentIndex(-1);
    setEditText(keep);
    m_loading = false;
    readField();
}

// Returns the first row whose text matches exactly, including case, or -1 if the list is absent or
// inactive, the field is unknown or nothing matches.
int DBLookupComboboxEh::findListRow(const QString& field, const QString& text) const {
    if (!m_list || !m_list->active() || field.isEmpty()) return -1;
    const int f = m_list->fieldIndex(field);
    if (f < 0) return -1;
    const int rows = m_list->recordCount();
    for (int r = 0; r < rows; ++r)
        if (m_list->textAt(r, f) == text) return r;
    return -1;
}

// Empty text gives a null value, a listed text its row's key, and other text is returned
// unchanged: if "Oslo" has key 7, "Oslo" yields 7 and "Osl" yields "Osl".
QVariant DBLookupComboboxEh::keyForText(const QString& t) const {
    if (t.isEmpty()) return QVariant();
    const int row = findListRow(m_listField, t);
    const int kf = m_list && m_list->active() ? m_list->fieldIndex(m_keyField) : -1;
    if (row >= 0 && kf >= 0) return m_list->valueAt(row, kf);
    return t;
}

QVariant DBLookupComboboxEh::value() const {
    return keyForText(currentText());
}

// Unlike setValue, this also hands the key to the link. m_readOnly is not consulted, so it
// restricts the user and not callers.
void DBLookupComboboxEh::setText(const QString& t) {
    m_loading = true;
    setCurrentIndex(-1);
    setEditText(t);
    m_loading = false;
    m_link->writeValueIfEditing(keyForText(t));
}

// Changes the display only and never writes to the link, so readField can call it without a loop.
// Keys are matched as text, and one not found in the list is shown as it is.
void DBLookupComboboxEh::setValue(const QVariant& key) {
    QString shown = key.toString();
    if (!key.isNull() && m_list && m_list->active()) {
        const int row = findListRow(m_keyField, key.toString());
        const int lf = m_list->fieldIndex(m_listField);
        if (row >= 0 && lf >= 0) shown = m_list->textAt(row, lf);
    }
    m_loading = true;
    // Clearing the index can blank the edit text, so the text has to be set after it.
    setCurrentIndex(-1);
    setEditText(shown);
    m_loading = false;
}

// Picking an item and leaving the field may both end here; the second call finds the value
// unchanged and returns. Null and empty differ: clearing the text over an empty string still
// writes null. A refused write restores the field's value.
void DBLookupComboboxEh::commitUser() {
    if (m_loading || !m_link->isActive() || m_readOnly || m_link->readOnly()) return;
    const QVariant key = keyForText(currentText());
    const QVariant current = m_link->fieldValue();
    if (key.toString() == current.toString() && key.isNull() == current.isNull()) return;
    if (!m_link->writeValue(key)) readField();
}

void DBLookupComboboxEh::setReadOnly(bool on) {
    m_readOnly = on;
    lineEdit()->setReadOnly(on);
}

void DBLookupComboboxEh::showPopup() {
    if (m_readOnly || (m_link->isActive() && m_link->readOnly())) return;
    int w = 0;
    for (int i = 0; i < m_model->columnCount(); ++i)
        if (!m_view->isColumnHidden(i)) w += m_view->columnWidth(i);
    // Set before the popup opens so that it fits the visible columns: 120 and 200 wide give 340,
    // and never less than the box itself.
    m_view->setMinimumWidth(qMax(width(), w + 20));
    QComboBox::showPopup();
}

void DBLookupComboboxEh::keyPressEvent(QKeyEvent* e) {
    if (m_readOnly && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab) {
        // Ignored keys travel on to the parent widget; Tab and Backtab take the normal path so
        // that focus can still move.
        e->ignore();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void DBLookupComboboxEh::focusOutEvent(QFocusEvent* e) {
    // The base class goes first, as it passes the event to the line edit, whose editingFinished
    // can commit the text before exited is emitted. Opening the popup or switching windows does
    // not count as leaving.
    QComboBox::focusOutEvent(e);
    if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason) Q_EMIT exited();
}

void DBLookupComboboxEh::readField() {
    if (!m_link->isActive()) return;
    setValue(m_link->fieldValue());
}

}  // namespace platform
