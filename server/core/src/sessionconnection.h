#pragma once
// A session's own connection to one database file.

#include <memory>
#include <sqlite3.h>

#include "audittrail.h"
#include "bstore/database.h"
#include "databasefile.h"
#include "statementcache.h"
#include "statementguard.h"

namespace bsrv {

struct SessionConnection {
    std::shared_ptr<DatabaseFile> file;
    DatabaseFile::Connection handle;
    std::unique_ptr<StatementGuard> guard;
    std::unique_ptr<AuditTrail> audit;
    // Last: its statements are finalized before the connection closes.
    std::unique_ptr<StatementCache> statements;
    bool inTransaction = false;  // BEGIN has run, and this session holds the file's writer gate

    sqlite3* db() const { return handle->handle(); }
};

}  // namespace bsrv
