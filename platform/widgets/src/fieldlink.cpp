/*
 * Connects one control to one named field of a data source. Signals from the source become
 * valueChanged, on which the control reads fieldValue again, and writeValue carries the control's
 * edits back, starting an edit when needed. The field is looked up by name on each access, so no
 * index goes stale when the data set changes. m_writing holds back the valueChanged that record
 * and state signals would cause during the link's own write.
 */
#include <platform/abort.h>
#include <platform/fieldlink.h>

namespace platform {

FieldLink::FieldLink(QObject* parent) : QObject(parent) {}

void FieldLink::setDataSource(DataSource* source) {
    if (m_source == source) return;
    m_source = source;
    reconnect();
    Q_EMIT valueChanged();
}

void FieldLink::setDataField(const QString& name) {
    m_field = name;
    Q_EMIT valueChanged();
}

void FieldLink::reconnect() {
    // Without this the previous source would go on refreshing the control.
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    if (!m_source) return;
    m_connections << connect(m_source, &DataSource::recordChanged, this, [this] {
        if (!m_writing) Q_EMIT valueChanged();
    });
    m_connections << connect(m_source, &DataSource::dataSetChanged, this, [this] { Q_EMIT valueChanged(); });
    m_connections << connect(m_source, &DataSource::stateChanged, this, [this](DataSetState s) {
        Q_EMIT stateChanged(s);
        // Cancel and open change the values without a record move. A batch with the controls
        // disabled is shown once when they are enabled again (the data set's reset), not per row.
        const ClientDataSet* ds = m_source->dataSet();
        // The edit() in writeValue changes the state before the new value is stored. A reload at
        // that moment would put the old value over what the user has just typed.
        if (!m_writing && !(ds && ds->controlsDisabled())) Q_EMIT valueChanged();
    });
}

int FieldLink::fieldIndex() const {
    if (!m_source || !m_source->dataSet() || !m_source->dataSet()->active() || m_field.isEmpty()) return -1;
    return m_source->dataSet()->fieldIndex(m_field);
}

bool FieldLink::isActive() const {
    return fieldIndex() >= 0;
}

QVariant FieldLink::fieldValue() const {
    const int f = fieldIndex();
    if (f < 0) return QVariant();
    ClientDataSet* ds = m_source->dataSet();
    // An empty data set has no row to read unless one is being edited.
    if (ds->isEmpty() && !ds->isEditing()) return QVariant();
    return ds->fieldValue(f);
}

FieldType FieldLink::fieldType() const {
    const int f = fieldIndex();
    return f < 0 ? FieldType::String : m_source->dataSet()->fieldDefs().at(f).type;
}

bool FieldLink::readOnly() const {
    const int f = fieldIndex();
    // Without a field nothing is reported as read-only; writeValue checks the index itself.
    if (f < 0) return false;
    ClientDataSet* ds = m_source->dataSet();
    return ds->readOnly() || ds->fieldReadOnly(f);
}

bool FieldLink::writeValue(const QVariant& value) {
    const int f = fieldIndex();
    if (f < 0 || readOnly()) return false;
    ClientDataSet* ds = m_source->dataSet();
    m_writing = true;
    // Stays false when Abort ends the write, which is a silent refusal. Other standard exceptions
    // also return false, but pass their text on through writeFailed.
    bool ok = false;
    try {
        if (!ds->isEditing()) ds->edit();
        ds->setFieldValue(f, value);
        ok = true;
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        // Cleared before the signal, so that changes made by its handlers reach the control again.
        m_writing = false;
        Q_EMIT writeFailed(QString::fromUtf8(e.what()));
        return false;
    }
    m_writing = false;
    return ok;
}

bool FieldLink::writeValueIfEditing(const QVariant& value) {
    if (!isActive() || !m_source->dataSet()->isEditing()) return false;
    return writeValue(value);
}

}  // namespace platform
