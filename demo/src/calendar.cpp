/*
 * Converts between day numbers, calendar dates and their text forms by integer arithmetic; only
 * localToday asks the system for the time and time zone. dayOf and split are inverses, and
 * parseDay relies on that to reject dates that do not exist. The text forms build on each other:
 * compact filters dateTime, which extends date.
 */
#include "calendar.h"

#include <ctime>
#include <stdexcept>

namespace demo {

// Howard Hinnant's civil calendar conversions.
int64_t Calendar::dayOf(int year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    const int64_t y = int64_t(year) - (month <= 2);
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Day within the March-based year: 1 March gives 0, 29 February gives 337 + 28 = 365.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void Calendar::split(int64_t days, int& year, int& month, int& dayOfMonth) {
    const int64_t z = days + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing. For the last day of an era, 146096 - 100
    // + 4 - 1 = 145999, and 145999 / 365 gives year 399, not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    dayOfMonth = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

int64_t Calendar::parseDay(std::string_view text) {
    auto digits = [&](size_t from, size_t count, int& out) {
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int y = 0, m = 0, d = 0;
    // The length test must come first, as the later ones index into the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(0, 4, y) || !digits(5, 2, m) ||
        !digits(8, 2, d) || m < 1 || m > 12 || d < 1 || d > 31 || y < 1900)
        throw std::invalid_argument("the date \"" + std::string(text) + "\" is not a YYYY-MM-DD date");
    const int64_t day = dayOf(y, m, d);
    int cy, cm, cd;
    // A day past the month's end rolls over: 2023-02-30 comes back as 2023-03-02 and is refused.
    split(day, cy, cm, cd);
    if (cy != y || cm != m || cd != d)
        throw std::invalid_argument("the date \"" + std::string(text) + "\" does not exist");
    return day;
}

int64_t Calendar::localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return dayOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

namespace {

// Fills from the right with leading zeros; digits beyond the width are dropped, and the buffer
// limits the width to 8.
void put(std::string& out, int value, int width) {
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buf, size_t(width));
}

}  // namespace

std::string Calendar::date(int64_t day) {
    int y, m, d;
    split(day, y, m, d);
    std::string out;
    out.reserve(10);
    put(out, y, 4);
    out += '-';
    put(out, m, 2);
    out += '-';
    put(out, d, 2);
    return out;
}

std::string Calendar::dateTime(int64_t day, int second) {
    std::string out = date(day);
    out += ' ';
    put(out, second / 3600, 2);
    out += ':';
    put(out, second / 60 % 60, 2);
    out += ':';
    put(out, second % 60, 2);
    return out;
}

std::string Calendar::compact(int64_t stamp) {
    std::string out;
    for (char c : dateTime(stamp))
        if (c >= '0' && c <= '9') out += c;
    return out;
}

}  // namespace demo
