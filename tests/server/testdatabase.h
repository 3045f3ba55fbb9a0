#pragma once
// A real database file with the real schema in a temporary folder, and two
// enabled accounts ("中心A" with sites "网点1" and "网点2"). "网点9" has none, so the
// ledger refuses its details. Employees E1 (网点1) and E2 (网点2) can log in; a client of
// balance-server must log one of them in before it may run anything.

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <string>

#include "bstore/database.h"
#include "remote/remoteserver.h"

struct TestEmployee {
    QString site;
    QString code;
    QString password;
};
inline const TestEmployee kEmployee1{QStringLiteral("网点1"), QStringLiteral("E1"), QStringLiteral("e1-pass")};
inline const TestEmployee kEmployee2{QStringLiteral("网点2"), QStringLiteral("E2"), QStringLiteral("e2-pass")};

// The employee login every tcp test makes after the server login; throws when refused.
inline void loginEmployee(platform::RemoteServer& server, const TestEmployee& e = kEmployee1) {
    const platform::EmployeeLogin answer = server.loginEmployee(e.site, e.code, e.password);
    if (!answer.accepted) throw platform::RemoteError("test employee login refused: " + answer.message.toStdString());
}

class TestDatabase {
public:
    explicit TestDatabase(const QString& name = QStringLiteral("balance.db")) {
        m_path = m_dir.filePath(name);
        bstore::Database db(m_path.toStdString());
        db.init();
        db.exec(
            "INSERT INTO TAB_SITE (SITE_NAME, TYPE) VALUES ('中心A', '财务中心'), ('网点1', '网点'),"
            " ('网点2', '网点'), ('网点9', '网点');"
            "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE)"
            " VALUES ('中心A', '网点1', 1, '2026-01-01 00:00:00'), ('中心A', '网点2', 1, '2026-01-01 00:00:00');"
            // Password records of e1-pass and e2-pass, cheap to check (1000 rounds).
            "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE,"
            " PASSWORD_HASH, BL_OPEN) VALUES"
            " ('E1', '张一', '网点1', '会计', '1', 'pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
            "7a09223d6b425dc2dedaf8af1d18dc4956e7f28db3c42f1ba03f322a94955b14', 1),"
            " ('E2', '李二', '网点2', '会计', '1', 'pbkdf2-sha256$1000$ffeeddccbbaa99887766554433221100$"
            "5b9f213a45c838e64b646316bb24b7afc670f337ed052f12e344bc78ce75b87c', 1);");
    }

    const QString& path() const { return m_path; }
    QString dir() const { return m_dir.path(); }

    // Plain SQLite on its own connection, for checking what the server wrote.
    std::string scalar(const std::string& sql) const {
        bstore::OpenOptions o;
        o.create = false;
        bstore::Database db(m_path.toStdString(), o);
        sqlite3_stmt* stmt = nullptr;
        bstore::check(db.handle(), sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt, nullptr), sql);
        std::string result = "<no row>";
        if (sqlite3_step(stmt) == SQLITE_ROW)
            result = sqlite3_column_type(stmt, 0) == SQLITE_NULL
                         ? "<null>"
                         : reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return result;
    }
    long long count(const std::string& table, const std::string& where = "1=1") const {
        return std::stoll(scalar("SELECT count(*) FROM " + table + " WHERE " + where));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// A detail insert in the dialect the forms send.
inline QString detailInsert(const QString& guid, const QString& site, double money, int confirm = 1) {
    return QStringLiteral(
               "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
               "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) values ('%1', "
               "to_date('2026-03-05 10:00:00','yyyy-mm-dd hh24:mi:ss'), '存款', %3, %3, '中心A', '%2', %4, "
               "'用户')")
        .arg(guid, site)
        .arg(money)
        .arg(confirm);
}
