#pragma once
// Fills a column store from a streamed query, value by value, without a RowSet in between.
// The storage type of each column ends up what loading the whole RowSet would have chosen
// (ClientDataSet's widening): an integer column taking a fraction becomes a float column, a
// value that fits no number or date makes the column text, and a column whose values
// decide its type takes the first value's kind. Text that was parsed into a number or a
// date is remembered until the end, so a column that turns to text keeps it as sent.

#include <platform/datapacket.h>
#include <remote/remoteserver.h>

#include <unordered_map>
#include <vector>

#include "columnstore.h"

namespace platform {

class StoreLoader : public RowSink {
public:
    explicit StoreLoader(ColumnStore& store) : m_store(store) {}

    bool finished() const { return m_finished; }
    // After finish: the fields with the types the store holds.
    const QList<FieldDef>& fields() const { return m_fields; }
    const QString& updateTable() const { return m_updateTable; }

    void begin(const QList<FieldDef>& fields, const QString& updateTable, const QList<bool>& openType) override;
    void addNull() override;
    void addInteger(qint64 value) override;
    void addReal(double value) override;
    void addText(QAnyStringView value) override;
    void addDateTime(qint64 wallClockMs) override;
    void addBytes(QByteArrayView value) override;
    void endRow() override;
    void finish(const QList<FieldDef>& fields) override;

private:
    // The column the next value belongs to, or -1 past the last field.
    int nextColumn();
    void decide(int f, FieldType t);
    void toText(int f);
    void addParsed(int f, const QString& text);

    ColumnStore& m_store;
    QList<FieldDef> m_fields;
    QString m_updateTable;
    std::vector<bool> m_undecided;
    std::vector<std::unordered_map<quint32, QString>> m_originals;
    quint32 m_slot = 0;
    int m_column = 0;
    bool m_rowOpen = false;
    bool m_finished = false;
};

// Fills a column store from the records of a data packet (another data set's data). The
// storage types are chosen as for a streamed query; returns the fields with those types.
QList<FieldDef> loadRecords(ColumnStore& store, QList<FieldDef> fields, const QList<DataPacket::Record>& records);

}  // namespace platform
