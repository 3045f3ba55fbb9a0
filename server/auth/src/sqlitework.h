/*
 * Wraps the SQLite calls behind the employee records so that errors in preparing, stepping and
 * transactions become exceptions, and destructors finalize or roll back. A Statement is bound by
 * parameter number and then stepped; its column getters are meaningful only after step returned
 * true. Both classes borrow the connection, which must outlive them.
 */
#pragma once
// Small pieces for the employee tables' own statements: a prepared statement with bound text and
// an immediate transaction rolled back unless committed. Failures throw std::runtime_error.
#include <QString>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
namespace bauth::detail {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // A null QString is stored as NULL but an empty one as '', so callers choose between them by
    // what they pass.
    Statement& bind(int i, const QString& v) {
        if (v.isNull()) {
            sqlite3_bind_null(m_stmt, i);
        } else {
            const QByteArray utf8 = v.toUtf8();
            sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    Statement& bind(int i, long long v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    // True while there is a row to read. An INSERT, UPDATE or DELETE does its work in the first
    // call and returns false.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail();
        return rc == SQLITE_ROW;
    }
    QString text(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i)) : QString();
    }
    bool isNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
    // NULL reads as 0 here, so isNull has to be asked first where the two differ.
    long long integer(int i) const { return sqlite3_column_int64(m_stmt, i); }
    // Belongs to the connection's latest write, not to this statement; read it before anything
    // else writes.
    int changes() const { return sqlite3_changes(m_db); }

private:
    [[noreturn]] void fail() { throw std::runtime_error(std::string("employee records: ") + sqlite3_errmsg(m_db)); }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

class WriteTransaction {
public:
    // Takes the write lock at once and throws if a transaction is already open on the connection.
    explicit WriteTransaction(sqlite3* db) : m_db(db) {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("employee records: ") + sqlite3_errmsg(db));
    }
    ~WriteTransaction() {
        if (!m_done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("employee records: ") + sqlite3_errmsg(m_db));
        // Reached only when COMMIT worked; otherwise the destructor still rolls back.
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

// Files made before the administrator flag and the forced change lack their columns.
inline bool hasColumn(sqlite3* db, const char* table, const char* column) {
    Statement s(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    s.bind(1, QString::fromLatin1(table)).bind(2, QString::fromLatin1(column));
    return s.step();
}

}  // namespace bauth::detail
