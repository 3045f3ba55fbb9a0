#pragma once
// Schema versions. A database records the version of the schema it was made with or last
// upgraded to (PRAGMA user_version, set by schema.sql). A settlement database from before
// versions were recorded holds 0 there and is version 1.

#include <string>

struct sqlite3;

namespace badmin {

// The version a database made by this build holds.
int currentSchemaVersion();

// The version `db` records: 0 when it holds no settlement tables at all.
int recordedSchemaVersion(sqlite3* db);

// Throws std::runtime_error (a message for the person who runs the server) unless the file is a
// settlement database of exactly this build's version: a newer one needs a newer program, an older
// one `balance-db upgrade`.
void requireCurrentSchema(const std::string& path);

}  // namespace badmin
