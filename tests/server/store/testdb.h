#pragma once
// A settlement database in a fresh temporary folder, with helpers to run SQL on it directly.

#include <filesystem>
#include <memory>
#include <string>

#include "bstore/database.h"

struct sqlite3;

class TestDb {
public:
    TestDb();  // creates the folder and an initialised database "ledger.db" in it
    ~TestDb();

    bstore::Database& db() { return *db_; }
    sqlite3* handle() { return db_->handle(); }
    const std::filesystem::path& dir() const { return dir_; }
    std::string file() const { return (dir_ / "ledger.db").string(); }

    // Closes and reopens the connection (e.g. after another process wrote).
    void reopen();
    void close() { db_.reset(); }

    // Site S at center C with an account; open or closed.
    void addAccount(const std::string& center, const std::string& site, bool open = true);
    // One detail through a plain INSERT (the ledger books it when confirmed).
    void addDetail(const std::string& guid, const std::string& center, const std::string& site,
                   const std::string& amount, bool confirmed, const std::string& date = "2024-06-01 10:00:00",
                   const std::string& type = "收中转费");

private:
    std::filesystem::path dir_;
    std::unique_ptr<bstore::Database> db_;
};

// Runs SQL; returns "" on success or SQLite's error message.
std::string tryExec(sqlite3* db, const std::string& sql);
// Runs SQL and fails the current test on error.
void execOk(sqlite3* db, const std::string& sql);
// First column of the first row as text ("" for NULL or no row).
std::string queryText(sqlite3* db, const std::string& sql);
double queryDouble(sqlite3* db, const std::string& sql);
long long queryInt(sqlite3* db, const std::string& sql);
// Runs a shell command line, returns its exit status and captures stdout and stderr.
int runCommand(const std::string& commandLine, std::string* out, std::string* err);
