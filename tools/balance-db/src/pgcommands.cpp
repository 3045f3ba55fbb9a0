/*
 * Carries out the balance-db commands whose first argument is a PostgreSQL connection string. The
 * dispatcher at the end picks a function by command name; that function checks its argument count,
 * connects, works and returns the exit status: 0 for success, 1 for a ledger that does not verify,
 * 2 for wrong usage. Other failures leave as exceptions, which the dispatcher lets through to its
 * caller. The ledger commands use a raw libpq connection, while sql and explain go through
 * bpg::PgCore. The demo is the longest path: it generates a SQLite file, copies that into a new
 * schema and verifies the result.
 */
#include "pgcommands.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "bpg/pgcore.h"
#include "bpgschema/pgschema.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "demo/generator.h"
#include "demooptionparser.h"
#include "platform/rowsetprinter.h"

namespace {

// Messages here name the database through this instead of printing the raw argument.
std::string shown(const std::string& conninfo) {
    return bpg::shownConnection(QString::fromStdString(conninfo)).toStdString();
}

// Owns one libpq connection for the length of a command. Closing it also makes the server roll
// back a transaction that was still open, which copyTables relies on when it throws halfway.
struct Connection {
    PGconn* conn;
    explicit Connection(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(conn) != CONNECTION_OK) {
            // The text belongs to conn, so it is copied before PQfinish. The destructor does not
            // run when a constructor throws, hence the explicit PQfinish here.
            std::string why = PQerrorMessage(conn);
            while (!why.empty() && why.back() == '\n') why.pop_back();
            PQfinish(conn);
            throw std::runtime_error("无法连接数据库 " + shown(conninfo) + "：" + why + " (cannot connect)");
        }
        // Fixed session settings make dates and times read the same whatever the server's defaults
        // are, and hold back notices below warning level.
        exec("SET client_min_messages = warning; SET DateStyle = ISO, YMD; SET TimeZone = 'UTC'");
    }
    ~Connection() { PQfinish(conn); }
    void exec(const std::string& sql) const {
        PGresult* r = PQexec(conn, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        // The message is taken out before PQclear frees the result it comes from.
        const std::string why = ok ? "" : bpgschema::errorText(r);
        PQclear(r);
        if (!ok) throw std::runtime_error(why);
    }
};

// For commands that need the ledger tables to be there already. A mistyped but reachable database
// is refused here with a hint to run init, before the command's own SQL runs.
std::unique_ptr<Connection> openExisting(const std::string& conninfo) {
    auto c = std::make_unique<Connection>(conninfo);
    if (!bpgschema::hasSchema(c->conn))
        throw std::runtime_error("\"" + shown(conninfo) + "\"不是结算数据库（没有结算表，先运行 balance-db init）");
    return c;
}

int usage() {
    std::cerr << "balance-db: on a connection string: init, demo, verify, snapshot, mark-paid, sql, explain\n";
    return 2;
}

int cmdInit(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    Connection c(args[0]);
    bpgschema::createSchema(c.conn);
    std::cout << "initialized " << shown(args[0]) << '\n';
    return 0;
}

// Prints the problems found, then one summary line. Exit status 1 tells a script that the check
// ran and found the ledger wrong.
int cmdVerify(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    auto c = openExisting(args[0]);
    const bpgschema::VerifyReport report = bpgschema::verifyLedger(c->conn);
    for (const auto& line : report.problems) std::cout << line << '\n';
    // The list can be shorter than the count: with 130 problems counted and 100 listed, this
    // prints "... and 30 more problems". The casts keep the comparison and the subtraction signed.
    if (report.problemCount > static_cast<int64_t>(report.problems.size()))
        std::cout << "... and " << report.problemCount - static_cast<int64_t>(report.problems.size())
                  << " more problems\n";
    std::cout << (report.ok() ? "ledger ok: " : "ledger WRONG: ") << report.accounts << " accounts, "
              << report.bookedDetails << " booked details, " << report.dailySums << " daily sums, "
              << report.dayBalances << " day balances";
    if (!report.ok()) std::cout << ", " << report.problemCount << " problems";
    std::cout << '\n';
    return report.ok() ? 0 : 1;
}

int cmdSnapshot(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage();
    auto c = openExisting(args[0]);
    // A time given by the user is passed on as typed; otherwise it is derived from the local
    // clock.
    const std::string time = args.size() == 2 ? args[1] : bstore::snapshotTimeFor(bstore::localTimeNow());
    std::cout << "snapshot " << time << ": " << bpgschema::takeSnapshot(c->conn, time) << " accounts\n";
    return 0;
}

int cmdMarkPaid(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage();
    auto c = openExisting(args[0]);
    bpgschema::markPaid(c->conn, args[1]);
    std::cout << "confirmed " << args[1] << '\n';
    return 0;
}

// Runs the statements in order on one session. An exception from one of them ends the command, so
// the later ones do not run.
int cmdSql(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    bpg::PgCore core(QString::fromStdString(args[0]));
    auto session = core.openSession(QStringLiteral("balance-db"));
    QTextStream out(stdout);
    for (size_t i = 1; i < args.size(); ++i) {
        const QString statement = QString::fromStdString(args[i]);
        if (platform::RowSetPrinter::isQuery(statement)) {
            platform::RowSetPrinter::print(session->query(statement, 0), out);
            // Flushed per query, so rows come out ahead of the row count that a following
            // statement writes to standard error.
            out.flush();
        } else {
            const qint64 n = session->execute(statement, 0);
            std::cerr << n << (n == 1 ? " row" : " rows") << " affected\n";
        }
    }
    return 0;
}

int cmdExplain(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage();
    bpg::PgCore core(QString::fromStdString(args[0]));
    std::cout << core.explain(QString::fromStdString(args[1])).toStdString() << '\n';
    return 0;
}

// COPY text form: backslash, tab, newline and carriage return escaped; NULL as \N.
void appendCopyValue(std::string& line, sqlite3_stmt* s, int column) {
    // The type has to be asked for before sqlite3_column_text, which may convert the value and
    // leave the type undefined. An empty string stays an empty field and so remains distinct from
    // NULL.
    if (sqlite3_column_type(s, column) == SQLITE_NULL) {
        line += "\\N";
        return;
    }
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    // Asked for after the text call, so it is the length of that UTF-8 text; counting bytes also
    // carries the loop past an embedded zero byte.
    const int n = sqlite3_column_bytes(s, column);
    for (int i = 0; i < n; ++i) {
        switch (t[i]) {
        // Doubling the backslash keeps data apart from the format: a stored text \N goes out as
        // \\N and is not read back as NULL.
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += t[i];
        }
    }
}

// The rows of every table of the file that the database has too, with the columns both have. The
// ledger's triggers stay quiet (the file's ledger is booked already); identities go on after the
// highest copied value.
int64_t copyTables(sqlite3* file, PGconn* conn) {
    // Runs one statement outside COPY and throws on failure, with the first 80 characters of the
    // SQL to show which step it was.
    auto run = [&](const std::string& sql) {
        PGresult* r = PQexec(conn, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        const std::string why = ok ? "" : bpgschema::errorText(r);
        PQclear(r);
        if (!ok) throw std::runtime_error(why + " (" + sql.substr(0, 80) + ")");
    };
    auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
    // One transaction covers the whole copy, so a failure leaves none of it behind. The replica
    // role also silences foreign key triggers: tables can load in name order though a child may
    // come before its parent, and the DELETE below does not cascade into tables already filled.
    // SET LOCAL ends with the transaction. The role setting needs a superuser or a user granted
    // it.
    run("BEGIN; SET LOCAL session_replication_role = replica");
    int64_t rows = 0;
    sqlite3_stmt* tables = nullptr;
    sqlite3_prepare_v2(file,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                       -1, &tables, nullptr);
    while (sqlite3_step(tables) == SQLITE_ROW) {
        // Copied into a string because SQLite's pointer is good only until the next step.
        const std::string table = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
        std::vector<std::string> columns;
        {
            // to_regclass yields NULL for a table the database lacks, so the query returns no rows
            // instead of an error that would abort the transaction. Positive attnum leaves out
            // system columns.
            const std::string pgSql = "SELECT attname FROM pg_attribute WHERE attrelid = to_regclass('" +
                                      quoted(table) + "') AND attnum > 0 AND NOT attisdropped";
            PGresult* r = PQexec(conn, pgSql.c_str());
            std::vector<std::string> pgColumns;
            for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
                pgColumns.emplace_back(PQgetvalue(r, i, 0));
            PQclear(r);
            sqlite3_stmt* info = nullptr;
            sqlite3_prepare_v2(file, ("SELECT name FROM pragma_table_info('" + table + "')").c_str(), -1, &info,
                               nullptr);
            while (sqlite3_step(info) == SQLITE_ROW) {
                const std::string c = reinterpret_cast<const char*>(sqlite3_column_text(info, 0));
                // The file's column order is kept. Names are compared with case, as the quoted
                // names in the SQL below are.
                if (std::find(pgColumns.begin(), pgColumns.end(), c) != pgColumns.end()) columns.push_back(c);
            }
            sqlite3_finalize(info);
        }
        // Reached for a table that only the file has, or one without a column in common; the
        // database is left alone for it.
        if (columns.empty()) continue;
        // Both lists are built from the same vector, so field i of a row sent is column i of the
        // COPY. Columns id and name give "id", "name" in each.
        std::string list, select;
        for (const auto& c : columns) {
            list += (list.empty() ? "" : ", ") + quoted(c);
            select += (select.empty() ? "" : ", ") + quoted(c);
        }
        run("DELETE FROM " + quoted(table));  // the rows the schema seeds are in the file as well
        // After PGRES_COPY_IN the connection accepts only copy data until the copy is ended, so no
        // other statement may run on it during the row loop.
        PGresult* start = PQexec(conn, ("COPY " + quoted(table) + " (" + list + ") FROM STDIN").c_str());
        const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
        PQclear(start);
        if (!copying) throw std::runtime_error(std::string("COPY ") + table + ": " + PQerrorMessage(conn));
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(file, ("SELECT " + select + " FROM " + quoted(table)).c_str(), -1, &s, nullptr);
        std::string buffer;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < int(columns.size()); ++i) {
                if (i) buffer += '\t';
                appendCopyValue(buffer, s, i);
            }
            buffer += '\n';
            ++rows;
            // Sends whenever more than 1 MiB (1 << 20 = 1048576 bytes) has gathered, which keeps
            // memory bounded for large tables. The size is tested after a complete row, so the
            // buffer can pass the limit by one row.
            if (buffer.size() > (1 << 20)) {
                PQputCopyData(conn, buffer.data(), int(buffer.size()));
                buffer.clear();
            }
        }
        sqlite3_finalize(s);
        if (!buffer.empty()) PQputCopyData(conn, buffer.data(), int(buffer.size()));
        // A null message ends the copy normally; a text here would make the server fail it.
        PQputCopyEnd(conn, nullptr);
        // Values or constraints the server rejects are reported here, not while sending. Results
        // must be read until null before the connection takes the next command.
        while (PGresult* r = PQgetResult(conn)) {
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            const std::string why = ok ? "" : bpgschema::errorText(r);
            PQclear(r);
            if (!ok) throw std::runtime_error("COPY " + table + ": " + why);
        }
        // Finds the columns backed by a sequence. COPY wrote their values explicitly, which does
        // not advance the sequence, so without the step below new rows would get numbers already
        // in use.
        const std::string identities = "SELECT attname FROM pg_attribute WHERE attrelid = to_regclass('" +
                                       quoted(table) +
                                       "') AND attnum > 0 AND NOT attisdropped AND pg_get_serial_sequence('" +
                                       quoted(table) + "', attname) IS NOT NULL";
        PGresult* r = PQexec(conn, identities.c_str());
        std::vector<std::string> serial;
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
            serial.emplace_back(PQgetvalue(r, i, 0));
        PQclear(r);
        // With false as third argument the next value handed out is the one set: a highest id of
        // 57 sets 58 and the next row gets 58. An empty table gives 0 + 1 = 1.
        for (const auto& c : serial)
            run("SELECT setval(pg_get_serial_sequence('" + quoted(table) + "', '" + c + "'), coalesce(max(" +
                quoted(c) + "), 0) + 1, false) FROM " + quoted(table));
    }
    sqlite3_finalize(tables);
    run("COMMIT");
    return rows;
}

// Options are parsed before connecting, so a wrong option returns 2 without touching the database.
int cmdDemo(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    demo::Options options;
    try {
        options = DemoOptionParser::parse(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::invalid_argument& e) {
        std::cerr << "balance-db demo: " << e.what() << '\n';
        return 2;
    }
    Connection c(args[0]);
    // This check must stay ahead of the copy, which empties each table it fills.
    if (bpgschema::hasSchema(c.conn))
        throw std::runtime_error("\"" + shown(args[0]) +
                                 "\"已有结算表：演示数据只写入空的数据库（先删除其中的结算表，或换一个 schema）");
    // The demo network is made by the same generator as for a file, in a file of its own, then
    // copied whole into a fresh schema: the same rows, booked the same way.
    QTemporaryDir dir;
    // The directory object outlives the block below, so the SQLite file is closed before its
    // folder is removed.
    const std::string path = dir.filePath(QStringLiteral("demo.db")).toStdString();
    demo::Result result;
    {
        bstore::OpenOptions open;
        open.serialized = false;
        bstore::Database db(path, open);
        db.init();
        result = demo::generate(db, options);
        // Created only after generation succeeded: if the generator throws, the target database is
        // still empty.
        bpgschema::createSchema(c.conn);
        try {
            copyTables(db.handle(), c.conn);
        } catch (const std::exception& e) {
            // The schema was made outside the copy's transaction and survives its rollback, so the
            // user is told that the tables remain.
            throw std::runtime_error(
                std::string(e.what()) +
                "（结算表已建好但没有演示数据 (the schema was made, the demo rows were not copied)）");
        }
    }
    // The triggers were quiet during the copy, so the booked totals are checked on the copied rows
    // themselves before success is reported.
    const bpgschema::VerifyReport report = bpgschema::verifyLedger(c.conn);
    if (!report.ok())
        throw std::runtime_error("the copied demo does not verify: " +
                                 (report.problems.empty() ? std::string() : report.problems.front()));
    std::cout << "demo database " << shown(args[0]) << ": " << result.accounts << " accounts, " << result.details
              << " details\n";
    std::cout << "logins (kind\tsite\temployee code\temployee name\tuser type):\n";
    for (const auto& login : result.logins)
        std::cout << login.kind << '\t' << login.site << '\t' << login.employeeCode << '\t' << login.employeeName
                  << '\t' << login.userType << '\n';
    std::cout << "password: " << result.password << '\n';
    return 0;
}

}  // namespace

// False for an empty list, so a command given no arguments is not taken for a PostgreSQL one.
bool namesPostgres(const std::vector<std::string>& args) {
    return !args.empty() && bpg::isConnectionString(QString::fromStdString(args[0]));
}

// Expects args without the command name: args[0] is the connection string. Unknown names and
// commands that exist only for files both end in status 2.
int runPostgresCommand(const std::string& command, const std::vector<std::string>& args) {
    if (command == "init") return cmdInit(args);
    if (command == "demo") return cmdDemo(args);
    if (command == "verify") return cmdVerify(args);
    if (command == "snapshot") return cmdSnapshot(args);
    if (command == "mark-paid") return cmdMarkPaid(args);
    if (command == "sql") return cmdSql(args);
    if (command == "explain") return cmdExplain(args);
    std::cerr << "balance-db " << command << ": not available on a PostgreSQL database (backups, restores and "
              << "upgrades are the database server's: docs/postgresql.md)\n";
    return 2;
}
