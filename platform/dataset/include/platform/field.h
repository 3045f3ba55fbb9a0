#pragma once
// A handle on one field of a client data set, reading and writing the current record:
// cds.fieldByName("SITE_NAME").asString(). Cheap to copy; valid while the data set keeps
// the same fields (until it is closed or reloaded with other fields).

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <platform/dataset_export.h>
#include <remote/remoteserver.h>

namespace platform {

class ClientDataSet;

class BALANCE_DATASET_EXPORT Field {
public:
    Field(ClientDataSet* dataSet, int index) : m_dataSet(dataSet), m_index(index) {}

    int index() const { return m_index; }
    ClientDataSet* dataSet() const { return m_dataSet; }
    QString fieldName() const;
    FieldType dataType() const;

    // Current record. NULL reads as "", 0, 0.0 and an invalid date-time.
    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    double asFloat() const;
    qint64 asInteger() const;
    QDateTime asDateTime() const;
    // Value as loaded, before local edits (the current value when unmodified).
    QVariant oldValue() const;
    // The value as a grid shows it: the display format applied.
    QString displayText() const;

    // Attributes set by forms; kept by field name while the data set lives.
    bool readOnly() const;
    void setReadOnly(bool on) const;
    bool visible() const;
    void setVisible(bool on) const;
    QString displayLabel() const;  // the field name when none was set
    void setDisplayLabel(const QString& label) const;
    QString displayFormat() const;
    void setDisplayFormat(const QString& format) const;

private:
    ClientDataSet* m_dataSet = nullptr;
    int m_index = -1;
};

}  // namespace platform
