#pragma once
// Oracle DATE values as the SQLite side stores them: text 'YYYY-MM-DD HH:MM:SS', to the second.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sqlt {

struct OraDate {
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;

    // 'YYYY-MM-DD HH:MM:SS', 'YYYY-MM-DD HH:MM' or 'YYYY-MM-DD' (a 'T' may stand for the blank).
    static std::optional<OraDate> parse(std::string_view text);
    std::string text() const;  // always 19 characters

    int64_t toSeconds() const;  // seconds since 1970-01-01 00:00:00 (proleptic Gregorian, no time zone)
    static OraDate fromSeconds(int64_t s);

    OraDate addDays(double days) const;  // rounded to the second
    static double diffDays(const OraDate& a, const OraDate& b);
    OraDate addMonths(int months) const;  // Oracle's rule: a month-end stays a month-end, day clamps
    OraDate lastDay() const;
    static int daysInMonth(int year, int month);
    bool valid() const;
};

}  // namespace sqlt
