#pragma once
// The SQLite side of the Oracle semantics: every custom function the SQLite printer emits.
#include <functional>
#include <string>

struct sqlite3;

namespace sqlt {

using Clock = std::function<std::string()>;  // local time 'YYYY-MM-DD HH:MM:SS'; default: system local time

// Registers ora_* functions and aggregates on db and turns off SQLite's double-quoted string literals
// (a misspelt quoted identifier must fail, not become a string). Call once per connection.
void registerSqliteRuntime(sqlite3* db, Clock clock = {});

// The system's local time as 'YYYY-MM-DD HH:MM:SS'.
std::string systemLocalTime();

}  // namespace sqlt
