// The PostgreSQL schema against the SQLite one: the same tables with the same columns in the same
// order (full-row inserts depend on it), types, NOT NULL and defaults, keys, indexes and seeded rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bpgschema/pgschema.h"
#include "bstore/database.h"
#include "pgledgerdb.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows sqliteRows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    Rows rows;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            row.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
}

// SQLite's declared type as the PostgreSQL type it must be.
std::string pgTypeOf(const std::string& declared) {
    if (declared.rfind("VARCHAR2(", 0) == 0) return "character varying(" + declared.substr(9);
    if (declared == "NUMBER") return "numeric";
    if (declared == "DATE") return "timestamp(0) without time zone";
    if (declared == "TEXT") return "text";
    if (declared == "INTEGER") return "bigint";
    return "?" + declared;
}

}  // namespace

TEST(PgSchema, SameTablesColumnsKeysAndIndexesAsTheSqliteFile) {
    bstore::Database lite(":memory:");
    lite.init();
    PgLedgerDb pg;

    const Rows liteTables =
        sqliteRows(lite.handle(),
                   "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    const Rows pgTables = pg.rows(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
        "ORDER BY table_name COLLATE \"C\"");
    ASSERT_GT(liteTables.size(), 20u);
    EXPECT_EQ(pgTables, liteTables);

    for (const auto& t : liteTables) {
        const std::string& table = t[0];
        SCOPED_TRACE(table);
        Rows expected;
        for (const auto& c : sqliteRows(lite.handle(),
                                        "SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                        "pragma_table_info('" +
                                            table + "') ORDER BY cid")) {
            std::string def = c[3];
            if (def == "upper(hex(randomblob(16)))") def = "ora.sys_guid()";
            // a primary key column is NOT NULL on PostgreSQL whether declared so or not
            expected.push_back({c[0], pgTypeOf(c[1]), c[2] == "1" || c[4] != "0" ? "t" : "f", def, c[4]});
        }
        const Rows got = pg.rows(
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
            "coalesce(pg_get_expr(d.adbin, d.adrelid), 'NULL'), "
            "coalesce((SELECT array_position(i.indkey, a.attnum) + 1 FROM pg_index i "
            "          WHERE i.indrelid = a.attrelid AND i.indisprimary)::text, '0') "
            "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
            "WHERE a.attrelid = ('\"' || '" +
            table +
            "' || '\"')::regclass AND a.attnum > 0 AND NOT a.attisdropped "
            "ORDER BY a.attnum");
        EXPECT_EQ(got, expected);
    }

    // Indexes by name with their columns; the keys' own indexes are named by each engine.
    std::map<std::string, std::string> liteIndexes, pgIndexes;
    for (const auto& i : sqliteRows(lite.handle(),
                                    "SELECT m.name, m.tbl_name || '(' || group_concat(c.name, ',') || ')' || "
                                    "(SELECT CASE WHEN \"unique\" THEN ' unique' ELSE '' END FROM "
                                    "pragma_index_list(m.tbl_name) l WHERE l.name = m.name) "
                                    "FROM sqlite_master m, pragma_index_info(m.name) c WHERE m.type = 'index' "
                                    "AND m.name NOT LIKE 'sqlite_autoindex%' GROUP BY m.name"))
        liteIndexes[i[0]] = i[1];
    for (const auto& i : pg.rows("SELECT c.relname, t.relname || '(' || string_agg(a.attname, ',' ORDER BY k.n) || ')' "
                                 "|| CASE WHEN x.indisunique THEN ' unique' ELSE '' END "
                                 "FROM pg_index x JOIN pg_class c ON c.oid = x.indexrelid "
                                 "JOIN pg_class t ON t.oid = x.indrelid, unnest(x.indkey) WITH ORDINALITY k(att, n), "
                                 "pg_attribute a WHERE a.attrelid = t.oid AND a.attnum = k.att "
                                 "AND t.relnamespace = current_schema()::regnamespace AND NOT x.indisprimary "
                                 "GROUP BY c.relname, t.relname, x.indisunique"))
        pgIndexes[i[0]] = i[1];
    EXPECT_GT(liteIndexes.size(), 20u);
    EXPECT_EQ(pgIndexes, liteIndexes);

    // The column rules and the ledger's triggers under the same names (the SQLite file's connection
    // rules are temporary triggers there and stored ones here).
    Rows liteTriggers =
        sqliteRows(lite.handle(), "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    liteTriggers.push_back({"BSTORE_DETAIL_OPEN_I"});
    liteTriggers.push_back({"BSTORE_DETAIL_OPEN_U"});
    std::sort(liteTriggers.begin(), liteTriggers.end());
    Rows pgTriggers = pg.rows(
        "SELECT tgname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
        "WHERE c.relnamespace = current_schema()::regnamespace AND NOT t.tgisinternal");
    // The booking's own check of an update on SQLite is the booking trigger itself here.
    pgTriggers.push_back({"TAB_BALANCE_DETAIL_CHECK_U"});
    // TRUNCATE, which SQLite does not have, is refused on PostgreSQL.
    liteTriggers.push_back({"TAB_BALANCE_ACCOUNT_KEEP_T"});
    liteTriggers.push_back({"TAB_BALANCE_DETAIL_KEEP_T"});
    // The accounts and daily figures are written once per statement that booked.
    liteTriggers.push_back({"TAB_BALANCE_DETAIL_TOTALS_I"});
    liteTriggers.push_back({"TAB_BALANCE_DETAIL_TOTALS_U"});
    std::sort(liteTriggers.begin(), liteTriggers.end());
    std::sort(pgTriggers.begin(), pgTriggers.end());
    EXPECT_EQ(pgTriggers, liteTriggers);

    for (const char* seeded : {"ORA_SEQUENCES", "BALANCE_SETTINGS"}) {
        const std::string sql = std::string("SELECT \"NAME\", \"VALUE\" FROM \"") + seeded + "\" ORDER BY 1";
        EXPECT_EQ(pg.rows(sql), sqliteRows(lite.handle(), sql)) << seeded;
    }
    EXPECT_EQ(pg.text("SELECT \"BALANCE_SCHEMA_VERSION\"()"), sqliteRows(lite.handle(), "PRAGMA user_version")[0][0]);
    EXPECT_TRUE(bpgschema::hasSchema(pg.conn()));
}

TEST(PgSchema, CreatingTwiceIsRefusedAndChangesNothing) {
    PgLedgerDb pg;
    try {
        bpgschema::createSchema(pg.conn());
        FAIL() << "created twice";
    } catch (const bpgschema::PgSchemaError& e) {
        EXPECT_NE(std::string(e.what()).find("已有结算表"), std::string::npos) << e.what();
    }
    EXPECT_EQ(pg.text("SELECT count(*) FROM \"ORA_SEQUENCES\""), "1");
}

// What the column types refuse before the rules run reads in Chinese; what the rules refuse reads as
// on SQLite (tests/server/pgschema/test_ledger_both.cpp).
TEST(PgSchema, ValuesTheColumnTypesRefuseGetAClerksText) {
    PgLedgerDb pg;
    ASSERT_EQ(pg.tryExec("INSERT INTO \"TAB_BALANCE_ACCOUNT\"(\"CENTER_NAME\", \"SITE_NAME\") VALUES('C', 'S')"), "");
    const std::string head =
        "INSERT INTO \"TAB_BALANCE_DETAIL\"(\"GUID\", \"BALANCE_DATE\", \"BALANCE_TYPE\", \"BALANCE_CUR_MONEY\", "
        "\"BALANCE_CONFIRM_MONEY\", \"CENTER_NAME\", \"SITE_NAME\", \"BL_CONFIRM\", \"BILL_CODE\") VALUES('g', ";
    const struct {
        std::string values, expected;
    } cases[] = {
        {"'2024-06-01 10:00:00', '存款', 1, 1, 'C', 'S', 1, '" + std::string(60, 'x') + "')",
         "输入的内容超出字段允许的长度"},
        {"'2024-02-30 10:00:00', '存款', 1, 1, 'C', 'S', 1, 'b')", "日期时间无效"},
        {"'昨天', '存款', 1, 1, 'C', 'S', 1, 'b')", "日期时间无效"},
        {"'2024-06-01 10:00:00', '存款', '一百', 1, 'C', 'S', 1, 'b')", "输入的值格式无效"},
        {"'2024-06-01 10:00:00', '存款', 1, 1, 'C', 'S', 1, '" + std::string(50, 'x') + "')", ""},
    };
    for (const auto& c : cases) {
        const std::string error = pg.tryExec(head + c.values);
        if (c.expected.empty()) {
            EXPECT_EQ(error, "") << c.values;
        } else {
            EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.values << " -> " << error;
        }
    }
    EXPECT_EQ(pg.text("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\""), "1");
}
