#pragma once
// What a data-aware control holds: a data source and a field name. Reads the current
// record's value and writes the control's value back, putting the data set into edit first.

#include <platform/balance_widgets_export.h>
#include <platform/datasource.h>

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace platform {

class BALANCE_WIDGETS_EXPORT FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(QObject* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    void setDataField(const QString& name);
    QString dataField() const { return m_field; }

    bool hasDataSource() const { return m_source != nullptr; }
    // A data source with an open data set that has the field.
    bool isActive() const;
    int fieldIndex() const;
    QVariant fieldValue() const;
    FieldType fieldType() const;
    // Read-only data set or field: the control should not accept edits.
    bool readOnly() const;
    bool isWriting() const { return m_writing; }

    // Puts the data set into edit when it browses, then sets the field. False when the
    // link is not active, the data set or field is read-only, or the edit was refused.
    bool writeValue(const QVariant& value);
    // Sets the field only when the data set already edits.
    bool writeValueIfEditing(const QVariant& value);

Q_SIGNALS:
    // The control should read fieldValue() again.
    void valueChanged();
    void stateChanged(platform::DataSetState state);
    // A write failed with a message worth showing (not for silent abandons).
    void writeFailed(const QString& message);

private:
    void reconnect();

    QPointer<DataSource> m_source;
    QString m_field;
    bool m_writing = false;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace platform
