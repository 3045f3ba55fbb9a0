// Every statement of the corpus translates for PostgreSQL and PostgreSQL accepts the text: names,
// operator and function types are checked by preparing it against the real schema's tables (the
// columns on PostgreSQL's storage). Running the corpus with rows on both engines comes with the
// schema and ledger on PostgreSQL.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pgtestdatabase.h"
#include "testdatabase.h"

namespace {

// One statement of the corpus with the id that failures are reported under.
struct Entry {
    std::string id;
    std::string text;
};

// A line starting with the marker opens an entry, and the lines up to the next marker are its SQL.
// The id ends at the first blank, so "-- @@ A1 note" gives "A1"; lines before the first marker are
// dropped.
std::vector<Entry> readEntries(const std::string& path) {
    std::ifstream in(path);
    std::vector<Entry> entries;
    std::string line;
    const std::string marker = "-- @@ ";
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so a marker
        // further in stays part of the text.
        if (line.rfind(marker, 0) == 0) {
            std::string rest = line.substr(marker.size());
            entries.push_back({rest.substr(0, rest.find(' ')), {}});
        } else if (!entries.empty()) {
            // The newline goes between lines, which also drops blank lines ahead of the statement.
            if (!entries.back().text.empty()) entries.back().text += "\n";
            entries.back().text += line;
        }
    }
    // Blank lines that separate two entries would otherwise end up in the statement before them.
    for (auto& e : entries)
        while (!e.text.empty() && (e.text.back() == '\n' || e.text.back() == ' ')) e.text.pop_back();
    return entries;
}

// A file that cannot be opened gives an empty string, not an error; the table count checked in the
// test catches that.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// SQLite loads the real schema, its catalog supplies the columns for the PostgreSQL tables, and
// the corpus is then translated and prepared against those.
TEST(PgCorpus, EveryStatementTranslatesAndPostgresqlAcceptsIt) {
    const std::string root = BALANCE_SOURCE_DIR;
    sqltest::TestDatabase lite("2026-01-31 10:20:30", false);
    lite.exec(readFile(root + "/server/schema/schema.sql"));
    lite.refreshCatalog();
    // Views are included and become ordinary tables on PostgreSQL, which is enough to prepare
    // statements that read them.
    const auto tables = lite.native(
        "select name from sqlite_master where type in ('table', 'view') and name not like 'sqlite%' order by name");
    ASSERT_GT(tables.size(), 5u);

    sqltest::PgTestDatabase pg;
    std::string ddl;
    for (const auto& row : tables) {
        const sqlt::TableInfo* t = lite.catalog().findTable(row[0]);
        ASSERT_NE(t, nullptr) << row[0];
        // Dropping first lets the test run again on a database that still has the tables. The
        // quotes keep the case of the names, which PostgreSQL would otherwise fold to lower case.
        ddl += "DROP TABLE IF EXISTS \"" + t->name + "\"; CREATE TABLE \"" + t->name + "\" (";
        for (size_t i = 0; i < t->columns.size(); ++i) {
            const auto& c = t->columns[i];
            ddl += (i ? ", \"" : "\"") + c.name + "\" " +
                   (c.type == sqlt::ColType::Date     ? "timestamp(0)"
                    : c.type == sqlt::ColType::Number ? "numeric"
                                                      : "varchar(4000)");
        }
        ddl += ");\n";
    }
    // the sequences the forms draw from
    ddl += "INSERT INTO \"ORA_SEQUENCES\" (\"NAME\", \"VALUE\") VALUES ('TRANSFER_ORDER', 100);";
    pg.exec(ddl);
    // Has to follow the DDL, so that the translator knows the new tables.
    pg.refreshCatalog();

    const auto entries = readEntries(root + "/tests/sql/corpus/statements.sql");
    // A missing or cut-off corpus would otherwise pass with nothing checked.
    ASSERT_GT(entries.size(), 200u);
    int accepted = 0;
    for (const Entry& e : entries) {
        std::shared_ptr<const sqlt::Translation> t;
        try {
            t = pg.translator().translate(e.text);
        } catch (const std::exception& ex) {
            // Does not end the test, so one run lists all the statements that fail.
            ADD_FAILURE() << e.id << ": " << ex.what() << "\n" << e.text;
            continue;
        }
        try {
            // Called for the exception it throws on refused text; the names are not used.
            pg.columnNames(t->sql);
            ++accepted;
        } catch (const std::exception& ex) {
            ADD_FAILURE() << e.id << ": " << ex.what();
        }
    }
    EXPECT_EQ(accepted, static_cast<int>(entries.size()));
}

}  // namespace
