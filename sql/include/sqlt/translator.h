#pragma once
// Oracle-dialect SQL in, target-dialect SQL out.
//
// Accepted: one SELECT, INSERT, UPDATE or DELETE (with sub-queries), optionally followed by a single ';'.
// Everything else is refused with SqlError naming the position and token; nothing is passed through.
//
// Sequences: `name.nextval` becomes a bound parameter. Translation::sequences lists the distinct
// sequences of the statement; sequences[i] is bound to placeholder ?(i+1). Every nextval of the same
// sequence in one statement shares one value, as in Oracle. The executor, inside the statement's
// transaction and before running it, increments ORA_SEQUENCES.VALUE for each listed name and binds the
// new value:  UPDATE ORA_SEQUENCES SET VALUE = VALUE + 1 WHERE NAME = ?  RETURNING VALUE
// (NAME upper-case).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sqlt/catalog.h"
#include "sqlt/sqlerror.h"
#include "sqlt/textorder.h"

namespace sqlt {

// SQLite: storage and functions of registerSqliteRuntime. PostgreSQL: storage and functions of the
// runtime script (sqlt/postgres_runtime.h); sequences are the placeholders $N.
enum class Dialect { SQLite, PostgreSQL };
enum class StatementKind { Select, Insert, Update, Delete };

struct Translation {
    StatementKind kind = StatementKind::Select;
    std::string sql;          // text for the target dialect
    std::string targetTable;  // insert/update/delete target; select: first FROM table (upper-case), "" if none
    std::vector<std::string> resultNames;  // select: result column names as Oracle reports them
    std::vector<ColType> resultTypes;      // select: inferred types (Date columns come back as TEXT dates)
    std::vector<std::string> sequences;    // sequence of placeholder ?N is sequences[N-1] (upper-case)
};

class Translator {
public:
    // textOrder: how ORDER BY and MIN/MAX order text (GBK byte order unless the database says otherwise).
    explicit Translator(const Catalog& catalog, Dialect dialect = Dialect::SQLite, size_t cacheCapacity = 4096,
                        TextOrder textOrder = TextOrder::Gbk);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Cached by exact text; thread-safe. Throws SqlError.
    std::shared_ptr<const Translation> translate(std::string_view oracleSql);

    // Translation without the cache (benchmarks, tools).
    Translation translateUncached(std::string_view oracleSql) const;

    size_t cacheSize() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sqlt
