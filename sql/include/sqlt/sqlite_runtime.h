#pragma once
// The SQLite side of the Oracle semantics: every custom function the SQLite printer emits.
#include <functional>
#include <string>

struct sqlite3;

namespace sqlt {

using Clock = std::function<std::string()>;  // local time 'YYYY-MM-DD HH:MM:SS'; default: system local time

// Registers ora_* functions and aggregates on db and turns off SQLite's double-quoted string literals
// (a misspelt quoted identifier must fail, not become a string). Call once per connection.
// sysdate reads the clock once per statement run (every sysdate of one statement is the same moment,
// as in Oracle); statement starts are seen through sqlite3_trace_v2(SQLITE_TRACE_STMT), so the
// connection's trace callback belongs to the runtime. LIKE is made case-sensitive, as in Oracle.
void registerSqliteRuntime(sqlite3* db, Clock clock = {});

// The system's local time as 'YYYY-MM-DD HH:MM:SS'.
std::string systemLocalTime();

}  // namespace sqlt
