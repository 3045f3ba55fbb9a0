/*
 * Shows one of a list of items and keeps in the bound field either the item's text or, when keys
 * are set, the key at the same position. The link's change signal runs readField, which selects
 * the item through setValue; a user's choice goes the other way through userChose and value(), and
 * a refused write reads the field again. Empty values are written as null.
 */
#include <platform/dbcomboboxeh.h>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

namespace platform {

DBComboBoxEh::DBComboBoxEh(QWidget* parent) : QComboBox(parent), m_link(new FieldLink(this)) {
    setInsertPolicy(QComboBox::NoInsert);
    connect(m_link, &FieldLink::valueChanged, this, [this] { readField(); });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) { userChose(i); });
}

QStringList DBComboBoxEh::splitLines(const QString& text) {
    if (text.isEmpty()) return {};
    QStringList out = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // "a\r\nb\r\n" splits into "a", "b" and "", and the last is dropped. Only one goes: "a\n\n"
    // still gives "a" and an empty item.
    if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) out.removeLast();
    return out;
}

void DBComboBoxEh::setItemsText(const QString& text) {
    setItems(splitLines(text));
}

QString DBComboBoxEh::itemsText() const {
    return items().join(QStringLiteral("\r\n"));
}

void DBComboBoxEh::setItems(const QStringList& list) {
    m_loading = true;
    const QString edit = isEditable() ? currentText() : QString();
    clear();
    addItems(list);
    // Qt selects the first item added to an empty box; this leaves nothing chosen until readField
    // finds a match for an active link.
    setCurrentIndex(-1);
    if (isEditable()) setEditText(edit);
    m_loading = false;
    readField();
}

QStringList DBComboBoxEh::items() const {
    QStringList out;
    for (int i = 0; i < count(); ++i) out << itemText(i);
    return out;
}

void DBComboBoxEh::setKeyItemsText(const QString& text) {
    setKeyItems(splitLines(text));
}

QString DBComboBoxEh::keyItemsText() const {
    return m_keys.join(QStringLiteral("\r\n"));
}

void DBComboBoxEh::setItemIndex(int i) {
    setCurrentIndex(i >= 0 && i < count() ? i : -1);
    // A choice made by code starts no edit: the field takes it only if the data set already edits,
    // unlike in userChose.
    if (!m_loading) m_link->writeValueIfEditing(value().isEmpty() ? QVariant() : QVariant(value()));
}

QString DBComboBoxEh::value() const {
    const int i = currentIndex();
    if (i < 0) return isEditable() ? currentText() : QString();
    if (m_keys.isEmpty()) return itemText(i);
    // Fewer keys than items gives an empty string here.
    return m_keys.value(i);
}

void DBComboBoxEh::setValue(const QString& key) {
    // With items "A", "B" and keys "1", "2", key "2" gives index 1 and shows "B".
    const int i = m_keys.isEmpty() ? findText(key, Qt::MatchExactly) : int(m_keys.indexOf(key));
    m_loading = true;
    setCurrentIndex(i < count() ? i : -1);
    if (i < 0 && isEditable()) setEditText(key);
    m_loading = false;
}

void DBComboBoxEh::setText(const QString& t) {
    const int i = findText(t, Qt::MatchExactly);
    if (i >= 0)
        setItemIndex(i);
    else if (isEditable())
        setEditText(t);
}

void DBComboBoxEh::userChose(int index) {
    if (m_loading || !m_link->isActive()) return;
    Q_UNUSED(index);
    const QString v = value();
    if (!m_link->writeValue(v.isEmpty() ? QVariant() : QVariant(v))) readField();
}

void DBComboBoxEh::showPopup() {
    if (m_readOnly || (m_link->isActive() && m_link->readOnly())) return;
    QComboBox::showPopup();
}

void DBComboBoxEh::keyPressEvent(QKeyEvent* e) {
    // Tab and Backtab still pass so the focus can leave; other keys are ignored and go on to the
    // parent widget.
    if (m_readOnly && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab) {
        e->ignore();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void DBComboBoxEh::wheelEvent(QWheelEvent* e) {
    if (m_readOnly) return;
    QComboBox::wheelEvent(e);
}

void DBComboBoxEh::readField() {
    if (!m_link->isActive()) return;
    setValue(m_link->fieldValue().toString());
}

void DBComboBoxEh::setReadOnly(bool on) {
    m_readOnly = on;
    // As Qt's own read-only boxes announce it, so a form can give it its look.
    QEvent changed(QEvent::ReadOnlyChange);
    QCoreApplication::sendEvent(this, &changed);
}

}  // namespace platform
