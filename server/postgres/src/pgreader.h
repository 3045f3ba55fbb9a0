#pragma once
// Streams the rows of a sent statement into a row sink: names as Oracle reports them, numbers as
// integers or reals as SQLite would hold them, timestamps as date-times, which columns an apply
// may write back, and the password columns masked as the statement guard asks.

#include <optional>
#include <string>

#include "pgconn.h"
#include "remote/remoteserver.h"
#include "sqlt/translator.h"

namespace bpg {

class PgDatabase;

struct Masking {
    // TAB_SITE.JY_PWD shown only where it is this hash; all of them when showAllSecrets.
    std::optional<std::string> ownSiteSecret;
    bool showAllSecrets = false;
};

// Reads every result of the statement sent on c (PgConn::send). Throws PgError.
void readRows(PgConn& c, PgDatabase& db, const sqlt::Translation& t, const sqlt::TableInfo* updateTable,
              const Masking& masking, remote::RowSink& sink);

}  // namespace bpg
