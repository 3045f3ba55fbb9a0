#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace demo {

// Days are counted from 1970-01-01; the stored form of a date-time is "YYYY-MM-DD HH:MM:SS".
class Calendar {
public:
    static int64_t dayOf(int year, int month, int day);
    // Parses "YYYY-MM-DD"; throws std::invalid_argument with a readable message.
    static int64_t parseDay(std::string_view text);
    static int64_t localToday();

    static void split(int64_t day, int& year, int& month, int& dayOfMonth);
    static std::string date(int64_t day);                       // YYYY-MM-DD
    static std::string dateTime(int64_t day, int secondOfDay);  // YYYY-MM-DD HH:MM:SS
    static std::string dateTime(int64_t stamp) {
        return dateTime(floorDiv(stamp, 86400), int(stamp - floorDiv(stamp, 86400) * 86400));
    }
    // YYYYMMDDHHNNSS, the listing-code form.
    static std::string compact(int64_t stamp);

    static int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
};

}  // namespace demo
