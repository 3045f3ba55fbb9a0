/*
 * Wraps an SQLite statement through its life: prepare in the constructor, bind, step, read
 * columns, reset for the next round, finalize in the destructor. Parameter indexes start at 1,
 * column indexes at 0. The connection is borrowed and must outlive the object.
 */
#include "statement.h"

#include <stdexcept>

namespace demo {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db), sql_(sql) {
    if (sqlite3_prepare_v2(db_, sql_.c_str(), int(sql_.size()), &stmt_, nullptr) != SQLITE_OK) fail("prepare");
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// Reads the connection's latest error, so it has to run before another call on the same connection
// replaces it.
void Statement::fail(const char* what) const {
    std::string text = std::string("demo data: ") + what + " failed: " + sqlite3_errmsg(db_);
    text += " [" + sql_.substr(0, 160) + "]";
    throw std::runtime_error(text);
}

void Statement::bindText(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may expire before step().
    if (sqlite3_bind_text(stmt_, index, value.data(), int(value.size()), SQLITE_TRANSIENT) != SQLITE_OK) fail("bind");
}

void Statement::bindReal(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail("bind");
}

void Statement::bindInt(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail("bind");
}

void Statement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail("bind");
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Copied before the reset, which may overwrite the connection's error message.
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw std::runtime_error("demo data: " + message + " [" + sql_.substr(0, 160) + "]");
}

// Needed before binding again after a step. SQLite keeps bindings across a reset, so they are
// cleared too; a parameter not bound again is then NULL.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::columnText(int index) const {
    // The text is fetched before its byte count, so the count refers to the UTF-8 form. NULL
    // becomes an empty string; columnIsNull() tells the two apart and should be asked first, as a
    // conversion can make the column type undefined.
    const auto* text = sqlite3_column_text(stmt_, index);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt_, index)))
                : std::string();
}

int64_t Statement::columnInt(int index) const {
    return sqlite3_column_int64(stmt_, index);
}
double Statement::columnReal(int index) const {
    return sqlite3_column_double(stmt_, index);
}
bool Statement::columnIsNull(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

void Statement::exec(sqlite3* db, std::string_view sql) {
    char* error = nullptr;
    // sqlite3_exec needs a terminated string, which a view doesn't guarantee.
    const std::string text(sql);
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        // SQLite allocated this message, so it is freed once copied and before the throw.
        sqlite3_free(error);
        throw std::runtime_error("demo data: " + message + " [" + text.substr(0, 160) + "]");
    }
}

}  // namespace demo
