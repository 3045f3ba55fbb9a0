#pragma once
// Reads a running SELECT into a row sink (or a RowSet): names and types as Oracle
// would report them, DATE text as date-times, and which columns an apply may write back.

#include <sqlite3.h>

#include "remote/remoteserver.h"

namespace sqlt {
struct Translation;
struct TableInfo;
}  // namespace sqlt

namespace bsrv {

class ResultReader {
public:
    // updateTable: the catalog entry of the first FROM table, or null.
    static void read(sqlite3_stmt* stmt, const sqlt::Translation& translation, const sqlt::TableInfo* updateTable,
                     remote::RowSink& sink);
    static remote::RowSet read(sqlite3_stmt* stmt, const sqlt::Translation& translation,
                               const sqlt::TableInfo* updateTable);
};

}  // namespace bsrv
