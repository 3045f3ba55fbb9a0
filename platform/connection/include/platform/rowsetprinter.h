#pragma once
// Tab-separated text of query results, the format of `balance-db sql`: a header of
// column names, then one line per row; NULL as an empty field; dates as
// YYYY-MM-DD HH:MM:SS; numbers in their shortest form (1000, 0.3); tab, line breaks
// and backslash escaped as \t \n \r \\.

#include <QStringList>
#include <QTextStream>

#include "platform/connection_export.h"
#include "remote/remoteserver.h"

namespace platform {

class PLATFORM_CONNECTION_EXPORT RowSetPrinter {
public:
    static void print(const RowSet& rows, QTextStream& out);
    static QString formatValue(const QVariant& value);

    // Runs statements in order on one connection: queries print their rows,
    // other statements print nothing (their row count goes to err). Stops at the
    // first failure, printing it to err; returns 0 on success, 1 on failure.
    static int runStatements(RemoteServer& server, const QStringList& statements, QTextStream& out, QTextStream& err);

    // True when the text's first word (after blanks and comments) is SELECT or WITH.
    static bool isQuery(const QString& statement);
};

}  // namespace platform
