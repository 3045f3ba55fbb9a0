#pragma once
// One settlement database with the ledger rules, on SQLite (bstore) or on PostgreSQL (bpgschema),
// behind the same calls, so that one table of ledger cases runs on both with the same expectations.
// Statements are written once: upper-case words outside quotes are names and are quoted for both
// engines (lower-case SQL keywords stay as written).
#include <memory>
#include <string>
#include <vector>

using Rows = std::vector<std::vector<std::string>>;

class LedgerEngine {
public:
    virtual ~LedgerEngine() = default;
    virtual const char* name() const = 0;
    // "" on success, else the refusal text.
    virtual std::string tryExec(const std::string& sql) = 0;
    // Rows as text: NULL as "NULL", numbers without trailing zeros (1000.0 and 1000.00 read 1000).
    virtual Rows rows(const std::string& sql) = 0;
    // verify's problems, one per line ("" when the ledger is sound).
    virtual std::string verifyProblems() = 0;
    // Runs sql with the ledger's and the column rules' triggers off (a damaged database).
    virtual void tamper(const std::string& sql) = 0;
    virtual int64_t takeSnapshot(const std::string& time, bool current) = 0;
    // "" when marked, else the refusal.
    virtual std::string markPaid(const std::string& guid) = 0;

    std::string text(const std::string& sql);
    void addAccount(const std::string& center, const std::string& site, bool open = true);
    void addDetail(const std::string& guid, const std::string& center, const std::string& site,
                   const std::string& amount, bool confirmed, const std::string& date = "2024-06-01 10:00:00",
                   const std::string& type = "收中转费");
};

std::unique_ptr<LedgerEngine> makeSqliteEngine();
std::unique_ptr<LedgerEngine> makePgEngine();

// Upper-case names outside quotes quoted: select GUID from TAB_X -> select "GUID" from "TAB_X".
std::string quoteNames(const std::string& sql);
// A number's text without trailing zeros; anything else as it is.
std::string normalNumber(const std::string& text);
