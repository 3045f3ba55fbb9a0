#pragma once
// What a clerk reads when the database refuses a write or fails: constraint refusals
// in words that name the record (the account's center and site, the type code) and,
// where the values are known, what was typed; failures of the server itself in
// general words. SQLite's own text (table and column names, never row contents) goes
// to the server log only; file paths and internal error texts never reach a client.

#include <QString>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <string>

#include "bsrv/core_export.h"

namespace bsrv {

// The value the client gave for a column of the statement's table; empty when unknown.
using ColumnValues = std::function<QString(const QString& column)>;

// The message for a failed prepare or step of rc on db. Returns the database's own text
// for the refusals it writes for clerks (the ledger's RAISE texts, translator runtime
// errors), a Chinese sentence for constraint refusals and for failures of the server.
BSRV_CORE_EXPORT std::string refusalMessage(sqlite3* db, int rc, const ColumnValues& values = {});

// The same words for a constraint text SQLite gave elsewhere (the bulk booking's refusals);
// nothing when the text is not a constraint refusal.
BSRV_CORE_EXPORT std::optional<std::string> constraintRefusal(const std::string& databaseText,
                                                              const ColumnValues& values = {});

// For failures that are the server's (a file that cannot be opened, a store error):
// logs the text and returns the general sentence a client gets instead.
BSRV_CORE_EXPORT std::string serverFailure(const char* what, const std::string& detail);

}  // namespace bsrv
