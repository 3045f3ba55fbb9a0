#pragma once
// What a column of the settlement tables accepts, beyond its type: the declared VARCHAR2 length,
// real dates in DATE columns, and amounts the ledger's exact arithmetic can hold. The same rules
// run three ways: as triggers stored in the file (statements and the server's row-by-row apply),
// in DetailBooking's own checks (bulk booking, triggers off), and in the server's conversion of
// client values (a NaN never reaches SQLite, which would store it as NULL). Every way gives the
// same refusal text.
//
// Limits: an amount's magnitude is below 10^8 and it is a whole number of millionths; a balance
// stays below 10^9. Millionths are exact in a double only while a value times 10^6 stays well
// inside 2^53 (about 9.007e15) and the double's own spacing is far below a millionth; at 10^9 it is
// 1.2e-7, at 10^8 1.5e-8. The limits are far above any real settlement amount or balance.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bstore/value.h"

struct sqlite3;

namespace bstore {

inline constexpr double kAmountLimit = 1e8;   // |amount| < this
inline constexpr double kBalanceLimit = 1e9;  // |balance after a booking| < this
// A double's own rounding tolerated around a whole millionth (in millionths).
inline constexpr double kMillionthSlack = 0.05;

namespace rules {
std::string notFinite(std::string_view column);
std::string amountTooLarge(std::string_view column);
std::string amountTooFine(std::string_view column);
std::string notADate(std::string_view column);
std::string textTooLong(std::string_view column, int units);
inline constexpr const char* kBalanceTooLarge =
    "记帐后帐户余额将超出帐务允许的范围（绝对值须小于1000000000），不能记入结算明细！";

// Length of text in the schema's VARCHAR2 units, as the forms count them: one for an ASCII
// character, two for a Chinese one (a GBK byte count). Other characters count by their UTF-8
// size: (characters + bytes + 1) / 2, which is exact for ASCII and Chinese text.
int textUnits(std::string_view utf8);
// 'YYYY-MM-DD HH:MM:SS' naming a real calendar date and time of day.
bool isDateTime(std::string_view text);
// The refusal of an amount, or nothing when the ledger can hold it (NULL passes).
std::optional<std::string> amountRefusal(std::string_view column, const Value& v);
}  // namespace rules

// The rules of one table's columns, read from its declared types.
class TableRules {
public:
    struct Rule {
        enum class Kind { Text, Date, Money } kind;
        std::string column;
        int index = -1;  // position in the table
        int units = 0;   // Text: declared length
    };

    TableRules(sqlite3* db, const std::string& table);

    const std::string& table() const { return table_; }
    const std::vector<Rule>& rules() const { return rules_; }
    // The refusal of a value for the column at `index` (table order), or nothing.
    std::optional<std::string> check(int index, const Value& v) const;
    // The triggers that enforce the rules on insert and on update of the ruled columns.
    std::string triggerSql() const;

    // Whether the column carries ledger money (amount rules apply).
    static bool isMoneyColumn(std::string_view table, std::string_view column);

private:
    std::string table_;
    std::vector<Rule> rules_;
    std::vector<int> ruleOf_;  // table column -> rule index, -1 without one
};

// The column-rule triggers of every settlement table (created with the schema, and added when a
// file made before them is opened).
std::string columnRuleTriggersSql(sqlite3* db);

}  // namespace bstore
