/*
 * Translates the values, rows, fields and commands of the remote interface to CBOR and back. Small
 * messages go through QCborValue trees; large replies go through the streaming pair encodeReply
 * and decodeReply, which handle one row value at a time and produce and accept the same shapes.
 * Both routes share the wall-clock helpers, so a date-time has one form on the wire. Decoders
 * raise remote::RemoteError for a missing required member or a row value of an unexpected kind,
 * while optional members fall back to defaults.
 */
#include "bnet/messagecodec.h"

#include "bnet/protocol.h"

#include <QDateTime>
#include <QTimeZone>

namespace bnet {

namespace {
// A private tag: seconds of a wall-clock date-time counted as if it were UTC.
constexpr quint64 kLocalDateTimeTag = 65001;

constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01

// Plain arithmetic: no time zone is consulted on either side of the wire.
qint64 wallClockSeconds(const QDateTime& dt) {
    // Milliseconds are dropped. 1970-01-02 00:01:05.900 gives 1 * 86400 + 65 = 86465. Before 1970
    // the day count is negative and the time of day still counts forward, so 1969-12-31 23:59:59
    // gives -86400 + 86399 = -1.
    return (dt.date().toJulianDay() - kEpochJulianDay) * 86400 + dt.time().msecsSinceStartOfDay() / 1000;
}

QCborValue encodeWallClock(const QDateTime& dt) {
    return QCborValue(QCborTag(kLocalDateTimeTag), QCborValue(wallClockSeconds(dt)));
}

QDateTime decodeWallClock(qint64 secs) {
    // C++ division rounds towards zero, so a negative count needs the correction below to land on
    // the right day. For -1, days is 0 and rest is -1; the correction makes them -1 and 86399,
    // which is 1969-12-31 23:59:59.
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // rest is at most 86399 here, so the product stays within an int. The date and time are put
    // together as they are, with no conversion from UTC.
    return QDateTime(QDate::fromJulianDay(kEpochJulianDay + days), QTime::fromMSecsSinceStartOfDay(int(rest) * 1000));
}

// The enumerator's own number goes on the wire, so it has to agree with the cases in typeFromCode;
// renumbering FieldType would change the protocol.
int typeCode(remote::FieldType t) {
    return static_cast<int>(t);
}

// Written as a switch, not a cast, so that a number outside 0 to 3 raises an error and does not
// become an enumerator that does not exist.
remote::FieldType typeFromCode(qint64 code) {
    switch (code) {
    case 0:
        return remote::FieldType::String;
    case 1:
        return remote::FieldType::Integer;
    case 2:
        return remote::FieldType::Float;
    case 3:
        return remote::FieldType::DateTime;
    }
    throw remote::RemoteError("protocol error: unknown field type " + std::to_string(code));
}
}  // namespace

// The kind of the QVariant picks the CBOR type. writeValue is the streaming twin and must keep
// producing the same bytes, because a receiver cannot tell which of the two wrote a value.
QCborValue MessageCodec::encodeValue(const QVariant& value) {
    // Comes first because a null variant can still carry a type, and would otherwise be sent as 0
    // or an empty text.
    if (value.isNull() || !value.isValid()) return QCborValue(nullptr);
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Bool:
        // A bool travels as 0 or 1, so true comes back from decodeValue as the integer 1.
        return QCborValue(value.toLongLong());
    case QMetaType::ULongLong:
        return QCborValue(static_cast<qint64>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return QCborValue(value.toDouble());
    case QMetaType::QDateTime:
        return encodeWallClock(value.toDateTime());
    case QMetaType::QDate:
        // A plain date is sent as midnight of that day and comes back as a QDateTime, not a QDate.
        return encodeWallClock(QDateTime(value.toDate(), QTime(0, 0)));
    case QMetaType::QByteArray:
        return QCborValue(value.toByteArray());
    default:
        // Strings take this path too, along with other types that have no case of their own and
        // are sent in their text form.
        return QCborValue(value.toString());
    }
}

// The inverse of encodeValue by kind, not by exact C++ type: integers of any width come back as
// qint64, and a null comes back as an invalid QVariant.
QVariant MessageCodec::decodeValue(const QCborValue& value) {
    switch (value.type()) {
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QVariant();
    case QCborValue::Integer:
        return QVariant(static_cast<qint64>(value.toInteger()));
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::String:
        return QVariant(value.toString());
    case QCborValue::ByteArray:
        return QVariant(value.toByteArray());
    case QCborValue::False:
    case QCborValue::True:
        // encodeValue does not write CBOR booleans, but they are accepted and turned into the same
        // 0 or 1 it would have sent.
        return QVariant(static_cast<qint64>(value.toBool() ? 1 : 0));
    case QCborValue::Tag:
        // Another tag, or this tag around something other than an integer, drops to the error at
        // the end.
        if (value.tag() == QCborTag(kLocalDateTimeTag) && value.taggedValue().isInteger())
            return QVariant(decodeWallClock(value.taggedValue().toInteger()));
        break;
    default:
        break;
    }
    throw remote::RemoteError("protocol error: unexpected value in a row");
}

QCborArray MessageCodec::encodeRow(const remote::Row& row) {
    QCborArray out;
    for (const QVariant& v : row) out.append(encodeValue(v));
    return out;
}

// The row keeps the length it had on the wire; nothing here compares it with the number of fields.
remote::Row MessageCodec::decodeRow(const QCborValue& value) {
    if (!value.isArray()) throw remote::RemoteError("protocol error: a row is not an array");
    const QCborArray array = value.toArray();
    remote::Row row;
    row.reserve(array.size());
    for (const QCborValue& v : array) row.append(decodeValue(v));
    return row;
}

QCborArray MessageCodec::encodeRows(const QList<remote::Row>& rows, qsizetype from, qsizetype count) {
    QCborArray out;
    // The slice is cut at the end of the list. With 10 rows, from 8 and count 5 give rows 8 and 9;
    // a from at or past the end gives an empty array.
    const qsizetype end = std::min(rows.size(), from + count);
    for (qsizetype i = from; i < end; ++i) out.append(encodeRow(rows.at(i)));
    return out;
}

QCborArray MessageCodec::encodeFields(const QList<remote::FieldDef>& fields) {
    // An empty flag list means that no field gets an "open" member.
    return encodeFields(fields, {});
}

QCborArray MessageCodec::encodeFields(const QList<remote::FieldDef>& fields, const QList<bool>& openType) {
    QCborArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const remote::FieldDef& f = fields.at(i);
        QCborMap m;
        m.insert(QLatin1StringView("name"), f.name);
        m.insert(QLatin1StringView("type"), typeCode(f.type));
        m.insert(QLatin1StringView("upd"), f.inUpdateTable);
        m.insert(QLatin1StringView("key"), f.key);
        // Written only when true, and a flag list shorter than fields counts as false for the
        // rest. decodeFields reads an absent "open" as false, so both ends agree.
        if (i < openType.size() && openType.at(i)) m.insert(QLatin1StringView("open"), true);
        out.append(m);
    }
    return out;
}

QList<remote::FieldDef> MessageCodec::decodeFields(const QCborValue& value) {
    return decodeFields(value, nullptr);
}

QList<remote::FieldDef> MessageCodec::decodeFields(const QCborValue& value, QList<bool>* openType) {
    if (!value.isArray()) throw remote::RemoteError("protocol error: fields are not an array");
    QList<remote::FieldDef> fields;
    // Cleared first and then filled once per field, so on return openType runs parallel to the
    // returned list.
    if (openType) openType->clear();
    for (const QCborValue& v : value.toArray()) {
        // An element that is not a map becomes an empty map here, and the first require then
        // rejects it.
        const QCborMap m = v.toMap();
        remote::FieldDef f;
        f.name = require(m, QLatin1StringView("name")).toString();
        f.type = typeFromCode(require(m, QLatin1StringView("type")).toInteger());
        // "upd" and "key" are optional and read as false when absent, unlike "name" and "type".
        f.inUpdateTable = m.value(QLatin1StringView("upd")).toBool();
        f.key = m.value(QLatin1StringView("key")).toBool();
        fields.append(f);
        if (openType) openType->append(m.value(QLatin1StringView("open")).toBool());
    }
    return fields;
}

// Changes keep their order in the array. Within a change only "kind" is always present; lists that
// are empty are left out and come back empty from decodeApplyRequest.
QCborMap MessageCodec::encodeApplyRequest(const remote::ApplyRequest& request) {
    QCborMap m;
    m.insert(QLatin1StringView("command"), request.commandText);
    m.insert(QLatin1StringView("table"), request.updateTable);
    m.insert(QLatin1StringView("fields"), encodeFields(request.fields));
    m.insert(QLatin1StringView("dbid"), request.dbid);
    QCborArray changes;
    for (const remote::ChangeRecord& c : request.changes) {
        QCborMap cm;
        // The number of the enumerator is the wire value; decodeApplyRequest accepts 0 to 2, so a
        // new kind needs that range widened as well.
        cm.insert(QLatin1StringView("kind"), static_cast<int>(c.kind));
        if (!c.oldValues.isEmpty()) cm.insert(QLatin1StringView("old"), encodeRow(c.oldValues));
        if (!c.newValues.isEmpty()) cm.insert(QLatin1StringView("new"), encodeRow(c.newValues));
        if (!c.changed.isEmpty()) {
            QCborArray flags;
            for (bool b : c.changed) flags.append(b);
            cm.insert(QLatin1StringView("changed"), flags);
        }
        changes.append(cm);
    }
    m.insert(QLatin1StringView("changes"), changes);
    return m;
}

// "table", "fields" and "changes" must be present, whereas a missing "command" reads as an empty
// string and a missing "dbid" as 0.
remote::ApplyRequest MessageCodec::decodeApplyRequest(const QCborValue& value) {
    const QCborMap m = value.toMap();
    remote::ApplyRequest r;
    r.commandText = m.value(QLatin1StringView("command")).toString();
    r.updateTable = require(m, QLatin1StringView("table")).toString();
    r.fields = decodeFields(require(m, QLatin1StringView("fields")));
    r.dbid = static_cast<int>(m.value(QLatin1StringView("dbid")).toInteger());
    const QCborValue changes = require(m, QLatin1StringView("changes"));
    if (!changes.isArray()) throw remote::RemoteError("protocol error: changes are not an array");
    for (const QCborValue& cv : changes.toArray()) {
        const QCborMap cm = cv.toMap();
        remote::ChangeRecord c;
        const qint64 kind = require(cm, QLatin1StringView("kind")).toInteger();
        // Checked before the cast, so that no value outside the accepted range ends up in the
        // enum.
        if (kind < 0 || kind > 2) throw remote::RemoteError("protocol error: unknown change kind");
        c.kind = static_cast<remote::ChangeRecord::Kind>(kind);
        // The test is needed because decodeRow raises an error on anything but an array, and an
        // absent member is legal here.
        if (cm.contains(QLatin1StringView("old"))) c.oldValues = decodeRow(cm.value(QLatin1StringView("old")));
        if (cm.contains(QLatin1StringView("new"))) c.newValues = decodeRow(cm.value(QLatin1StringView("new")));
        // An absent "changed" turns into an empty array, so the loop simply does not run.
        for (const QCborValue& b : cm.value(QLatin1StringView("changed")).toArray()) c.changed.append(b.toBool());
        r.changes.append(c);
    }
    return r;
}

QCborMap MessageCodec::encodeApplyResult(const remote::ApplyResult& result) {
    QCborMap m;
    QCborArray refused;
    for (int i : result.refused) refused.append(i);
    QCborArray messages;
    for (const QString& s : result.messages) messages.append(s);
    // Both members are written even when their lists are empty, because decodeApplyResult requires
    // them.
    m.insert(QLatin1StringView("refused"), refused);
    m.insert(QLatin1StringView("messages"), messages);
    return m;
}

remote::ApplyResult MessageCodec::decodeApplyResult(const QCborValue& value) {
    const QCborMap m = value.toMap();
    remote::ApplyResult r;
    for (const QCborValue& v : require(m, QLatin1StringView("refused")).toArray())
        r.refused.append(static_cast<int>(v.toInteger()));
    for (const QCborValue& v : require(m, QLatin1StringView("messages")).toArray()) r.messages.append(v.toString());
    return r;
}

// Handles the common kinds directly on the writer, without a QCborValue in between. The caller has
// already opened the row's array, and each call must add exactly one item to it.
void MessageCodec::writeValue(QCborStreamWriter& w, const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        w.append(nullptr);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        w.append(value.toString());
        return;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Bool:
        w.append(value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        w.append(value.toDouble());
        return;
    case QMetaType::QDateTime:
        // In CBOR a tag and the item after it form one value, so these two appends count as a
        // single element of the row array.
        w.append(QCborTag(kLocalDateTimeTag));
        w.append(wallClockSeconds(value.toDateTime()));
        return;
    default:
        // Dates, byte arrays, unsigned 64-bit integers and the rest go through encodeValue, which
        // keeps the two encoders in step.
        encodeValue(value).toCbor(w);
    }
}

// Expects the reader to stand on a value and leaves it just after that value, which the loop in
// decodeReply relies on to reach the next one. That is why the simple cases copy the value out and
// then call next().
QVariant MessageCodec::readValue(QCborStreamReader& r) {
    if (r.isNull() || r.isUndefined()) {
        r.next();
        return QVariant();
    }
    switch (r.type()) {
    case QCborStreamReader::UnsignedInteger:
    case QCborStreamReader::NegativeInteger: {
        const qint64 v = r.toInteger();
        r.next();
        return QVariant(v);
    }
    case QCborStreamReader::Double: {
        const double v = r.toDouble();
        r.next();
        return QVariant(v);
    }
    case QCborStreamReader::String: {
        QString s;
        // A CBOR string may arrive in several chunks, so it is read until the status is no longer
        // Ok. Reaching the end of the string also moves the reader past it, so no next() follows.
        auto chunk = r.readString();
        while (chunk.status == QCborStreamReader::Ok) {
            s += chunk.data;
            chunk = r.readString();
        }
        if (chunk.status == QCborStreamReader::Error) break;
        return QVariant(s);
    }
    case QCborStreamReader::Tag:
        if (r.toTag() == QCborTag(kLocalDateTimeTag)) {
            // Steps from the tag to the item it wraps; the second next() below then steps past
            // that item.
            r.next();
            if (r.isInteger()) {
                const qint64 secs = r.toInteger();
                r.next();
                return QVariant(decodeWallClock(secs));
            }
        }
        break;
    default: {
        // Booleans, byte arrays and the shorter float formats end up here. fromCbor moves the
        // reader on by itself, and decodeValue raises its own error for a kind that does not
        // belong in a row.
        const QVariant v = decodeValue(QCborValue::fromCbor(r));
        if (r.lastError() == QCborError::NoError) return v;
    }
    }
    throw remote::RemoteError("protocol error: unexpected value in a row");
}

// The range must satisfy 0 <= from <= to <= rows.size(); unlike encodeRows, nothing is clipped
// here. head must not hold a "rows" member of its own, since one is added below.
QByteArray MessageCodec::encodeReply(const QCborMap& head, const QList<remote::Row>& rows, qsizetype from,
                                     qsizetype to) {
    QByteArray out;
    QCborStreamWriter w(&out);
    // The length is declared up front, so the count must match what follows: the members of head
    // plus one for "rows".
    w.startMap(head.size() + 1);
    for (auto it = head.cbegin(); it != head.cend(); ++it) {
        it.key().toCbor(w);
        it.value().toCbor(w);
    }
    // Written after all of head because RowCodec::readReplyHead refuses a reply in which "rows" is
    // not the last member.
    w.append(QLatin1StringView("rows"));
    // From 200 to 300 declares 100 rows, and the loop below must then write exactly that many.
    w.startArray(to - from);
    for (qsizetype i = from; i < to; ++i) {
        const remote::Row& row = rows.at(i);
        w.startArray(row.size());
        for (const QVariant& v : row) writeValue(w, v);
        w.endArray();
    }
    w.endArray();
    w.endMap();
    return out;
}

// Walks the map once, sending rows to the caller's list and everything else to the returned map.
// Rows are appended, so earlier content of the list stays, and after an exception it may already
// hold part of this reply.
QCborMap MessageCodec::decodeReply(const QByteArray& payload, QList<remote::Row>* rows) {
    QCborStreamReader r(payload);
    if (!r.isMap()) throw remote::RemoteError("protocol error: reply is not a map");
    QCborMap members;
    r.enterContainer();
    while (r.hasNext() && r.lastError() == QCborError::NoError) {
        const QCborValue key = QCborValue::fromCbor(r);
        // With a null rows pointer, or when "rows" is not an array, the member is kept in the
        // returned map like the others.
        if (key.isString() && key.toString() == QLatin1StringView("rows") && rows && r.isArray()) {
            r.enterContainer();
            while (r.hasNext() && r.lastError() == QCborError::NoError) {
                if (!r.isArray()) throw remote::RemoteError("protocol error: a row is not an array");
                remote::Row row;
                if (r.isLengthKnown()) row.reserve(static_cast<qsizetype>(r.length()));
                r.enterContainer();
                while (r.hasNext() && r.lastError() == QCborError::NoError) row.append(readValue(r));
                // Needed to move the reader from the end of this row to the next; without it the
                // outer loop would never see another row.
                r.leaveContainer();
                rows->append(std::move(row));
            }
            r.leaveContainer();
        } else {
            members.insert(key, QCborValue::fromCbor(r));
        }
    }
    if (r.lastError() == QCborError::NoError) r.leaveContainer();
    // Tested after leaving the map, because the loops above end on an error as well as on the last
    // member, and leaving can itself meet an error.
    if (r.lastError() != QCborError::NoError)
        throw remote::RemoteError("protocol error: " + r.lastError().toString().toStdString());
    if (r.currentOffset() != payload.size())
        throw remote::RemoteError("protocol error: trailing bytes after the reply");
    return members;
}

// Only absence counts as missing: a member holding CBOR null passes and is returned as it is.
QCborValue MessageCodec::require(const QCborMap& map, QLatin1StringView key) {
    const QCborValue v = map.value(key);
    if (v.isUndefined())
        throw remote::RemoteError("protocol error: message without \"" + std::string(key.data(), key.size()) + "\"");
    return v;
}

namespace {
using EmployeeAction = remote::EmployeeCommand::Action;
// The single table for both directions. An action without an entry would be encoded with no
// "action" member, and decodeEmployeeCommand would refuse it.
constexpr std::pair<EmployeeAction, QLatin1StringView> kEmployeeActions[] = {
    {EmployeeAction::List, QLatin1StringView("list")},
    {EmployeeAction::Add, QLatin1StringView("add")},
    {EmployeeAction::SetPassword, QLatin1StringView("set-password")},
    {EmployeeAction::Disable, QLatin1StringView("disable")},
    {EmployeeAction::Enable, QLatin1StringView("enable")},
    {EmployeeAction::Unlock, QLatin1StringView("unlock")},
    {EmployeeAction::GrantAdministrator, QLatin1StringView("grant-admin")},
    {EmployeeAction::RevokeAdministrator, QLatin1StringView("revoke-admin")},
};
}  // namespace

QCborMap MessageCodec::encodeEmployeeCommand(const remote::EmployeeCommand& command) {
    QCborMap m;
    for (const auto& [action, name] : kEmployeeActions)
        if (action == command.action) m.insert(Protocol::kAction, name);
    m.insert(Protocol::kCode, command.code);
    // Only an add describes a new employee; the other actions send the code, plus a password when
    // one is set.
    if (command.action == EmployeeAction::Add) {
        m.insert(Protocol::kSite, command.site);
        m.insert(Protocol::kName, command.name);
        m.insert(Protocol::kType, command.type);
        m.insert(Protocol::kUserType, command.userType);
        m.insert(Protocol::kAdminFlag, command.administrator);
    }
    // An empty password is left out, and the decoder reads the missing member as an empty string
    // again.
    if (!command.password.isEmpty()) m.insert(Protocol::kPassword, command.password);
    return m;
}

// Only "action" has to be there and known. Other members that are absent become empty strings or
// false, which is what encodeEmployeeCommand counts on when it leaves them out.
remote::EmployeeCommand MessageCodec::decodeEmployeeCommand(const QCborMap& map) {
    remote::EmployeeCommand c;
    const QString action = map.value(Protocol::kAction).toString();
    bool known = false;
    for (const auto& [value, name] : kEmployeeActions)
        if (name == action) {
            c.action = value;
            known = true;
        }
    // The text comes from the peer, so at most 20 characters of it go into the error message.
    if (!known)
        throw remote::RemoteError("protocol error: unknown employee action \"" + action.left(20).toStdString() + "\"");
    c.code = map.value(Protocol::kCode).toString();
    c.site = map.value(Protocol::kSite).toString();
    c.name = map.value(Protocol::kName).toString();
    c.type = map.value(Protocol::kType).toString();
    c.userType = map.value(Protocol::kUserType).toString();
    c.administrator = map.value(Protocol::kAdminFlag).toBool();
    c.password = map.value(Protocol::kPassword).toString();
    return c;
}

QCborMap MessageCodec::encodeEmployeeResult(const remote::EmployeeCommandResult& result) {
    QCborMap m;
    m.insert(Protocol::kMessage, result.message);
    QCborArray list;
    for (const remote::EmployeeEntry& e : result.employees) {
        QCborMap row;
        row.insert(Protocol::kCode, e.code);
        row.insert(Protocol::kName, e.name);
        row.insert(Protocol::kSite, e.site);
        row.insert(Protocol::kType, e.type);
        row.insert(Protocol::kUserType, e.userType);
        row.insert(Protocol::kOpen, e.open);
        row.insert(Protocol::kAdminFlag, e.administrator);
        row.insert(Protocol::kMustChange, e.mustChangePassword);
        row.insert(Protocol::kHasPassword, e.hasPassword);
        row.insert(Protocol::kFailures, e.failures);
        // An invalid date-time is expressed by leaving the member out; decodeEmployeeResult then
        // leaves lockedUntil at its default.
        if (e.lockedUntil.isValid()) row.insert(Protocol::kLockedUntil, encodeValue(e.lockedUntil));
        list.append(row);
    }
    m.insert(Protocol::kEmployees, list);
    return m;
}

remote::EmployeeCommandResult MessageCodec::decodeEmployeeResult(const QCborMap& map) {
    remote::EmployeeCommandResult r;
    r.message = map.value(Protocol::kMessage).toString();
    for (const QCborValue& v : map.value(Protocol::kEmployees).toArray()) {
        const QCborMap row = v.toMap();
        remote::EmployeeEntry e;
        e.code = row.value(Protocol::kCode).toString();
        e.name = row.value(Protocol::kName).toString();
        e.site = row.value(Protocol::kSite).toString();
        e.type = row.value(Protocol::kType).toString();
        e.userType = row.value(Protocol::kUserType).toString();
        // Defaults to true, so an entry without "open" counts as open, while the other flags
        // default to false.
        e.open = row.value(Protocol::kOpen).toBool(true);
        e.administrator = row.value(Protocol::kAdminFlag).toBool();
        e.mustChangePassword = row.value(Protocol::kMustChange).toBool();
        e.hasPassword = row.value(Protocol::kHasPassword).toBool();
        e.failures = int(row.value(Protocol::kFailures).toInteger());
        if (row.contains(Protocol::kLockedUntil))
            e.lockedUntil = decodeValue(row.value(Protocol::kLockedUntil)).toDateTime();
        r.employees.append(e);
    }
    return r;
}

}  // namespace bnet
