#pragma once
// Where a query's rows go as they are read, without a QVariant per value: the server
// core feeds one while it steps the statement, the wire protocol encodes into one, the
// connection decodes into one and the client data set appends straight into its column
// store. Header-only, like the rest of the RemoteServer contract.
//
// Order of calls: begin, then per row one add* per field and endRow, then finish.
// begin may come again when a lost connection was re-opened and the query sent anew:
// everything received before it is void. After a failure (an exception out of
// queryInto) the sink is left as it was; whoever owns it throws the partial rows away.

#include <QAnyStringView>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include "remote/contract_export.h"

namespace remote {

enum class FieldType;
struct FieldDef;
struct RowSet;

class REMOTE_CONTRACT_EXPORT RowSink {
public:
    virtual ~RowSink() = default;

    // fields: names, update-table flags and types as far as known before the first row.
    // openType[i]: the values of column i decide its type (a computed column without a
    // declared type); the type given for it means nothing until finish. Other types only
    // widen: an integer column may turn out to be a float column.
    virtual void begin(const QList<FieldDef>& fields, const QString& updateTable, const QList<bool>& openType) = 0;
    virtual void addNull() = 0;
    virtual void addInteger(qint64 value) = 0;
    virtual void addReal(double value) = 0;
    // UTF-8 from the database and the wire, UTF-16 from QStrings.
    virtual void addText(QAnyStringView value) = 0;
    // Wall-clock time without a zone (every date here is the server's local time).
    virtual void addDateTime(qint64 wallClockMs) = 0;
    virtual void addBytes(QByteArrayView value) = 0;
    virtual void endRow() = 0;
    // The fields with their settled types, once every row was seen.
    virtual void finish(const QList<FieldDef>& fields) = 0;

    // Feeds a whole row set: what a server that only builds row sets offers.
    void deliver(const RowSet& rows);
    void addValue(const QVariant& value);

    static constexpr qint64 kMsPerDay = 86400000;
    static constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01

    static qint64 wallClockMs(const QDateTime& dt) {
        return (dt.date().toJulianDay() - kEpochJulianDay) * kMsPerDay + dt.time().msecsSinceStartOfDay();
    }
    static QDateTime fromWallClockMs(qint64 ms) {
        qint64 days = ms / kMsPerDay;
        qint64 rest = ms % kMsPerDay;
        if (rest < 0) {
            rest += kMsPerDay;
            --days;
        }
        return QDateTime(QDate::fromJulianDay(kEpochJulianDay + days), QTime::fromMSecsSinceStartOfDay(int(rest)));
    }
};

}  // namespace remote

namespace platform {
using remote::RowSink;
}  // namespace platform
