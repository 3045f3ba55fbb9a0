#pragma once
// The query planner's statistics (sqlite_stat1) for the detail table, the one that grows.
//
// Without statistics SQLite guesses that an equality on an index's first column finds ten
// rows, and the account-point probes lose their running-number index. A new file starts with
// the statistics of a working network (schema.sql), indexes without them get the same here, and
// the server measures them anew (ANALYZE) once the details are far from what they say.

#include <cstdint>

struct sqlite3;

namespace bstore {

// Writes the statistics of a large network for the detail table's indexes that have none. Runs
// inside the caller's transaction, or as its own.
void seedStatistics(sqlite3* db);

// Whether the detail table holds at least minDetails rows and twice as many or half as many as
// its statistics say. A read.
bool statisticsStale(sqlite3* db, int64_t minDetails = 10000);

// Measures the detail table anew (ANALYZE) when its statistics are stale; returns whether it did.
// A write: the caller holds the writer's turn.
bool refreshStatistics(sqlite3* db, int64_t minDetails = 10000);

// The detail count the statistics record, 0 without statistics.
int64_t recordedDetails(sqlite3* db);

}  // namespace bstore
