#pragma once
// The statement guard on PostgreSQL. The translator already admits nothing but one SELECT,
// INSERT, UPDATE or DELETE on the tables of the settlement schema (system catalogues, other
// schemas, DDL and transaction control do not translate); this adds the server's own tables:
// those a workstation never writes, those it may not even read, the transfer passwords no
// workstation overwrites and the login password records no workstation reads. The database
// roles (docs/postgresql.md) hold the same line under any text that got past here.

#include <string>

#include "sqlt/translator.h"

namespace bpg {

// Throws remote::RemoteError with the refusal a clerk reads.
void checkClientStatement(const std::string& oracleSql, const sqlt::Translation& t);
// Throws unless a change log may be written into table.
void checkApplyTable(const std::string& table);

// Whether the Oracle text names word as an identifier (outside literals, quoted or not).
bool mentions(const std::string& sql, const char* word);
// One plain SELECT whose rows do not depend on the order or equality of what it shows.
bool plainSelectShape(const std::string& sql);

}  // namespace bpg
