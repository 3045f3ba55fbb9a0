#pragma once
// The PostgreSQL side of the Oracle semantics: the script that creates the schema "ora" with every
// function the PostgreSQL printer emits (sql/postgres/runtime.sql). It runs in one transaction, may
// run again (it replaces what it made) and refuses a database whose collation is not C or whose
// encoding is not UTF8.
namespace sqlt {

const char* postgresRuntimeScript();

}  // namespace sqlt
