/*
 * Implements a field handle that holds only a data set pointer and a field index. Each call checks
 * both through checked() and then asks the data set, so values and settings are read at that
 * moment and belong to its current row or to the field as a whole. Typed reads share
 * ColumnStore::convert() with the storage.
 */
#include <platform/clientdataset.h>
#include <platform/displayformat.h>
#include <platform/field.h>

#include "columnstore.h"

#include <cmath>

namespace platform {

namespace {
// Repeated on each call because the field count can shrink after the handle was made. A null data
// set throws the same DataSetError as a bad index.
ClientDataSet& checked(ClientDataSet* ds, int index) {
    if (!ds || index < 0 || index >= ds->fieldCount()) throw DataSetError(QStringLiteral("字段无效"));
    return *ds;
}
}  // namespace

QString Field::fieldName() const {
    return checked(m_dataSet, m_index).fieldDefs().at(m_index).name;
}

FieldType Field::dataType() const {
    return checked(m_dataSet, m_index).fieldDefs().at(m_index).type;
}

QVariant Field::value() const {
    return checked(m_dataSet, m_index).fieldValue(m_index);
}

bool Field::isNull() const {
    return value().isNull();
}

QString Field::asString() const {
    ClientDataSet& ds = checked(m_dataSet, m_index);
    return ds.textAt(ds.currentRow(), m_index);
}

// NULL reads as 0.0, so callers that must tell it from a real zero need isNull(). Other values are
// converted, and one that cannot become a number throws DataSetError.
double Field::asFloat() const {
    const QVariant v = value();
    if (v.isNull()) return 0.0;
    return ColumnStore::convert(v, FieldType::Float, fieldName()).toDouble();
}

qint64 Field::asInteger() const {
    const QVariant v = value();
    if (v.isNull()) return 0;
    return ColumnStore::convert(v, FieldType::Integer, fieldName()).toLongLong();
}

// NULL gives an invalid QDateTime.
QDateTime Field::asDateTime() const {
    const QVariant v = value();
    if (v.isNull()) return QDateTime();
    return ColumnStore::convert(v, FieldType::DateTime, fieldName()).toDateTime();
}

QVariant Field::oldValue() const {
    ClientDataSet& ds = checked(m_dataSet, m_index);
    return ds.oldValueAt(ds.currentRow(), m_index);
}

QString Field::displayText() const {
    ClientDataSet& ds = checked(m_dataSet, m_index);
    return ds.displayTextAt(ds.currentRow(), m_index);
}

bool Field::readOnly() const {
    return checked(m_dataSet, m_index).fieldReadOnly(m_index);
}
// Const because the setting is stored in the data set; the handle itself does not change, and
// other handles to the same field see the new setting.
void Field::setReadOnly(bool on) const {
    checked(m_dataSet, m_index).setFieldReadOnly(m_index, on);
}
bool Field::visible() const {
    return checked(m_dataSet, m_index).fieldVisible(m_index);
}
void Field::setVisible(bool on) const {
    checked(m_dataSet, m_index).setFieldVisible(m_index, on);
}
QString Field::displayLabel() const {
    return checked(m_dataSet, m_index).fieldDisplayLabel(m_index);
}
void Field::setDisplayLabel(const QString& l) const {
    checked(m_dataSet, m_index).setFieldDisplayLabel(m_index, l);
}
QString Field::displayFormat() const {
    return checked(m_dataSet, m_index).fieldDisplayFormat(m_index);
}
void Field::setDisplayFormat(const QString& f) const {
    checked(m_dataSet, m_index).setFieldDisplayFormat(m_index, f);
}

}  // namespace platform
