/*
 * A line edit that writes the user's typing to the bound field, empty text as null, and reloads
 * when the link reports a change. textEdited fires only for the user's edits, so setText alone
 * writes nothing.
 */
#include <platform/dbediteh.h>

#include <QFocusEvent>

namespace platform {

DBEditEh::DBEditEh(QWidget* parent) : QLineEdit(parent), m_link(new FieldLink(this)) {
    connect(m_link, &FieldLink::valueChanged, this, [this] { readField(); });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_loading || !m_link->isActive()) return;
        if (!m_link->writeValue(t.isEmpty() ? QVariant() : QVariant(t))) readField();
    });
}

QVariant DBEditEh::value() const {
    return text().isEmpty() ? QVariant() : QVariant(text());
}

void DBEditEh::setValue(const QVariant& v) {
    setText(v.toString());
    m_link->writeValueIfEditing(v.toString().isEmpty() ? QVariant() : v);
}

void DBEditEh::readField() {
    if (!m_link->hasDataSource()) return;
    m_loading = true;
    const QString t = m_link->fieldValue().toString();
    // setText would move the cursor to the end even for equal text.
    if (t != text()) setText(t);
    m_loading = false;
}

void DBEditEh::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Opening a popup menu or switching windows does not count as leaving.
    if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason) Q_EMIT exited();
}

}  // namespace platform
