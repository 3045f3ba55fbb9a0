/*
 * Turns the streamed calls into rows: each add* appends one value to m_row, endRow moves that row
 * into the target, and finish replaces the column definitions with the settled ones. The target is
 * held by reference, so it must outlive the builder.
 */
#pragma once
// A RowSink that collects a RowSet: what RemoteServer::query returns when the far side
// streams. Header-only, like the rest of the RemoteServer contract.

#include "remote/remoteserver.h"

namespace remote {

class RowSetBuilder : public RowSink {
public:
    explicit RowSetBuilder(RowSet& target) : m_rows(target) {}

    void begin(const QList<FieldDef>& fields, const QString& updateTable, const QList<bool>&) override {
        // A second begin has to drop the rows already collected, and below it the half-built row
        // as well.
        m_rows = RowSet();
        m_rows.fields = fields;
        m_rows.updateTable = updateTable;
        m_row = Row();
    }
    void addNull() override { next().append(QVariant()); }
    void addInteger(qint64 value) override { next().append(QVariant(value)); }
    void addReal(double value) override { next().append(QVariant(value)); }
    void addText(QAnyStringView value) override { next().append(QVariant(value.toString())); }
    void addDateTime(qint64 wallClockMs) override { next().append(QVariant(fromWallClockMs(wallClockMs))); }
    void addBytes(QByteArrayView value) override { next().append(QVariant(value.toByteArray())); }
    void endRow() override {
        m_rows.rows.append(std::move(m_row));
        // Puts the moved-from row back into a known empty state for the next values.
        m_row = Row();
    }
    void finish(const QList<FieldDef>& fields) override { m_rows.fields = fields; }

private:
    Row& next() {
        // The first value reserves space for the whole row, so later appends need not grow the
        // list.
        if (m_row.isEmpty()) m_row.reserve(m_rows.fields.size());
        return m_row;
    }

    RowSet& m_rows;
    Row m_row;
};

}  // namespace remote

namespace platform {
using remote::RowSetBuilder;
}  // namespace platform
