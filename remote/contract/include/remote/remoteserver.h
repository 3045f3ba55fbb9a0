#pragma once
// What a client data set needs from the far side: run SQL text, apply a change log,
// group statements in a transaction, read the server clock. Implemented by the
// socket connection (tcp://) and by the server core's sessions (embedded, and behind
// balance-server). Header-only: the data set, the server core, net and the connection
// all depend on it, and it depends on none of them.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

#include "remote/contract_export.h"
#include "remote/rowsink.h"

namespace remote {

enum class FieldType { String, Integer, Float, DateTime };

struct FieldDef {
    QString name;  // as the query returned it (upper-case for unquoted columns)
    FieldType type = FieldType::String;
    bool inUpdateTable = false;  // a column of the update table (written back by apply)
    bool key = false;            // part of the update table's primary key
};

// Values: null QVariant, qint64, double, QString, QDateTime (to the second).
using Row = QList<QVariant>;

struct RowSet {
    QList<FieldDef> fields;
    QList<Row> rows;
    QString updateTable;  // first table of the FROM clause; empty when not updatable
};

struct ChangeRecord {
    enum class Kind { Insert, Modify, Delete };
    Kind kind = Kind::Insert;
    Row oldValues;        // Modify/Delete: values as loaded
    Row newValues;        // Insert/Modify: current values
    QList<bool> changed;  // Modify: which fields changed
};

struct ApplyRequest {
    QString commandText;  // the query the data set was opened with
    QString updateTable;
    QList<FieldDef> fields;
    QList<ChangeRecord> changes;
    int dbid = 0;
};

struct ApplyResult {
    QList<int> refused;    // indexes into ApplyRequest::changes, ascending
    QStringList messages;  // one per refused change, same order
};

// Every failure of the far side: database refusals, lost connections, protocol errors.
class REMOTE_CONTRACT_EXPORT RemoteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server's answer to an employee login. The server decides; the client only shows it.
struct EmployeeLogin {
    bool accepted = false;
    QString message;   // the refusal a clerk reads; empty when accepted
    QString code;      // EMPLOYEE_CODE
    QString name;      // EMPLOYEE_NAME
    QString type;      // EMPLOYEE_TYPE
    QString userType;  // USER_TYPE
    QString site;      // OWNER_SITE
    // Refused because the password is one an administrator gave, or (changePassword) because the
    // new one broke the rules: the employee must choose a new one before anything else.
    bool mustChangePassword = false;
};

// An administrator's change to the employee logins. The password (add, set-password) is the one
// the employee must change at the next login; it is never logged or sent back.
struct EmployeeCommand {
    enum class Action { List, Add, SetPassword, Disable, Enable, Unlock, GrantAdministrator, RevokeAdministrator };
    Action action = Action::List;
    QString code;
    QString site;                // add
    QString name;                // add
    QString type;                // add: EMPLOYEE_TYPE
    QString userType;            // add: USER_TYPE
    bool administrator = false;  // add: may administer the logins too
    QString password;
};

struct EmployeeEntry {
    QString code;
    QString name;
    QString site;
    QString type;
    QString userType;
    bool open = true;
    bool administrator = false;
    bool mustChangePassword = false;
    bool hasPassword = false;
    int failures = 0;
    QDateTime lockedUntil;
};

struct EmployeeCommandResult {
    QString message;                 // what was done, for the administrator
    QList<EmployeeEntry> employees;  // list
};

class REMOTE_CONTRACT_EXPORT RemoteServer {
public:
    virtual ~RemoteServer() = default;
    virtual RowSet query(const QString& sql, int dbid) = 0;
    // The same rows handed to sink as they arrive, so that a large result never sits in
    // memory as a RowSet. This default builds the RowSet first.
    virtual void queryInto(const QString& sql, int dbid, RowSink& sink) { sink.deliver(query(sql, dbid)); }
    virtual qint64 execute(const QString& sql, int dbid) = 0;  // rows affected
    virtual ApplyResult apply(const ApplyRequest& request) = 0;
    virtual void startTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    virtual QDateTime serverTime() = 0;
    // Checks an employee's site, code and password against the server's employee records.
    // Refusals come back as an answer; only failures to ask raise.
    virtual EmployeeLogin loginEmployee(const QString& site, const QString& code, const QString& password) {
        (void)site;
        (void)code;
        (void)password;
        throw RemoteError("this server does not check employee logins");
    }
    // An administrator login the server's configuration names, for the administrator's tools;
    // answered like an employee login.
    virtual EmployeeLogin loginAdministrator(const QString& name, const QString& password) {
        (void)name;
        (void)password;
        throw RemoteError("this server does not check administrator logins");
    }
    // The employee's own password change (old and new): answered like a login, and an accepted
    // one is a login. Refusals come back as an answer.
    virtual EmployeeLogin changePassword(const QString& site, const QString& code, const QString& oldPassword,
                                         const QString& newPassword) {
        (void)site;
        (void)code;
        (void)oldPassword;
        (void)newPassword;
        throw RemoteError("this server does not change employee passwords");
    }
    // For an administrator only (one of the server's configuration, or an employee with the
    // administrator's right); refusals raise RemoteError with the reason.
    virtual EmployeeCommandResult administerEmployees(const EmployeeCommand& command) {
        (void)command;
        throw RemoteError("this server does not administer employees");
    }
};

inline void RowSink::addValue(const QVariant& value) {
    if (value.isNull()) {
        addNull();
        return;
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        addInteger(value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        addReal(value.toDouble());
        return;
    case QMetaType::QDateTime:
        addDateTime(wallClockMs(value.toDateTime()));
        return;
    case QMetaType::QDate:
        addDateTime(wallClockMs(QDateTime(value.toDate(), QTime(0, 0))));
        return;
    case QMetaType::QByteArray:
        addBytes(value.toByteArray());
        return;
    case QMetaType::QString:
        addText(*static_cast<const QString*>(value.constData()));
        return;
    default:
        addText(value.toString());
    }
}

inline void RowSink::deliver(const RowSet& rows) {
    begin(rows.fields, rows.updateTable, QList<bool>(rows.fields.size(), false));
    for (const Row& row : rows.rows) {
        for (qsizetype i = 0; i < rows.fields.size(); ++i) addValue(i < row.size() ? row.at(i) : QVariant());
        endRow();
    }
    finish(rows.fields);
}

}  // namespace remote

// The client side (data set, forms, the module's exec) has always spelled these remote::.
namespace platform {
using remote::ApplyRequest;
using remote::ApplyResult;
using remote::ChangeRecord;
using remote::EmployeeCommand;
using remote::EmployeeCommandResult;
using remote::EmployeeLogin;
using remote::FieldDef;
using remote::FieldType;
using remote::RemoteError;
using remote::RemoteServer;
using remote::Row;
using remote::RowSet;
}  // namespace platform
