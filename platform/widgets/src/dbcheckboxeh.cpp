#include <platform/dbcheckboxeh.h>

#include <QCoreApplication>
#include <QEvent>

namespace platform {

DBCheckBoxEh::DBCheckBoxEh(QWidget* parent) : DBCheckBoxEh(QString(), parent) {}

DBCheckBoxEh::DBCheckBoxEh(const QString& text, QWidget* parent)
    : QCheckBox(text, parent), m_link(new FieldLink(this)) {
    connect(m_link, &FieldLink::valueChanged, this, [this] { readField(); });
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) {
        // A read-only box still reports clicks; they change nothing.
        if (m_loading || m_readOnly || !m_link->isActive() || m_link->readOnly()) return;
        if (!m_link->writeValue(checked ? m_checkedValue : m_uncheckedValue)) readField();
    });
}

void DBCheckBoxEh::setReadOnly(bool on) {
    m_readOnly = on;
    // As Qt's own read-only boxes announce it, so a form can give it its look.
    QEvent changed(QEvent::ReadOnlyChange);
    QCoreApplication::sendEvent(this, &changed);
}

void DBCheckBoxEh::nextCheckState() {
    if (m_readOnly || (m_link->isActive() && m_link->readOnly())) return;
    QCheckBox::nextCheckState();
}

void DBCheckBoxEh::readField() {
    if (!m_link->hasDataSource()) return;
    m_loading = true;
    setChecked(m_link->fieldValue().toString() == m_checkedValue);
    m_loading = false;
}

}  // namespace platform
