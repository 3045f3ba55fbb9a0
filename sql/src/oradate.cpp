/*
 * Converts dates between text, calendar fields and a linear count of seconds. Day arithmetic goes
 * through the second count and back, while month arithmetic changes the fields directly, because
 * months differ in length. Only parsing checks that the fields form a real date; the other
 * operations take them as they are.
 */
#include "oradate.h"

#include <cmath>
#include <cstdio>

namespace sqlt {

namespace {

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of a year and needs no
    // special case. January and February belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get the floor.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year becomes 1969, era 4, doe 135080, and 4 * 146097 + 135080 - 719468 is
    // 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, with the same March-based years; the last line moves January and
// February back into the next calendar year.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Reads exactly n digits; out stays untouched on failure.
bool digits(std::string_view t, size_t at, size_t n, int& out) {
    if (at + n > t.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

int OraDate::daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[(m - 1) % 12];
}

// The month is tested before daysInMonth is called, because that function indexes its table with
// it.
bool OraDate::valid() const {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
           hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::optional<OraDate> OraDate::parse(std::string_view t) {
    OraDate d;
    // The length selects the form and also guarantees that the fixed separator positions below
    // exist. Parts that are not written keep their default of zero.
    if (t.size() != 10 && t.size() != 16 && t.size() != 19) return std::nullopt;
    if (!digits(t, 0, 4, d.year) || t[4] != '-' || !digits(t, 5, 2, d.month) || t[7] != '-' || !digits(t, 8, 2, d.day))
        return std::nullopt;
    if (t.size() > 10) {
        if ((t[10] != ' ' && t[10] != 'T') || !digits(t, 11, 2, d.hour) || t[13] != ':' || !digits(t, 14, 2, d.minute))
            return std::nullopt;
        if (t.size() == 19 && (t[16] != ':' || !digits(t, 17, 2, d.second))) return std::nullopt;
    }
    if (!d.valid()) return std::nullopt;
    return d;
}

std::string OraDate::text() const {
    auto inRange = [](int v, int max) { return v >= 0 && v <= max; };
    // The fast path writes exactly two characters per pair of digits, so a field outside these
    // limits has to go through printf.
    if (!inRange(year, 9999) || !inRange(month, 99) || !inRange(day, 99) || !inRange(hour, 99) ||
        !inRange(minute, 99) || !inRange(second, 99)) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
        return buf;
    }
    // the everyday case without printf: translation folds and runtime functions format many dates
    std::string out(19, '\0');
    char* p = out.data();
    auto two = [&p](int v) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    two(year / 100);
    two(year % 100);
    *p++ = '-';
    two(month);
    *p++ = '-';
    two(day);
    *p++ = ' ';
    two(hour);
    *p++ = ':';
    two(minute);
    *p++ = ':';
    two(second);
    return out;
}

int64_t OraDate::toSeconds() const {
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
           minute * 60 + second;
}

OraDate OraDate::fromSeconds(int64_t s) {
    // Floors, so that the remainder is never negative: -1 gives day -1 and remainder 86399, which
    // is 1969-12-31 23:59:59.
    int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    int64_t rem = s - days * 86400;
    OraDate d;
    civilFromDays(days, d.year, d.month, d.day);
    d.hour = static_cast<int>(rem / 3600);
    d.minute = static_cast<int>(rem % 3600 / 60);
    d.second = static_cast<int>(rem % 60);
    return d;
}

OraDate OraDate::addDays(double days) const {
    return fromSeconds(toSeconds() + static_cast<int64_t>(std::llround(days * 86400.0)));
}

double OraDate::diffDays(const OraDate& a, const OraDate& b) {
    return static_cast<double>(a.toSeconds() - b.toSeconds()) / 86400.0;
}

OraDate OraDate::addMonths(int months) const {
    OraDate r = *this;
    // Counts months from zero: 2024-01-31 plus 1 gives 24289, that is year 2024, month 2, and the
    // day becomes 29. 2023-02-28 plus 1 becomes 2023-03-31, since it was a month-end.
    int total = year * 12 + (month - 1) + months;
    r.year = total / 12;
    r.month = total % 12 + 1;
    int last = daysInMonth(r.year, r.month);
    if (day == daysInMonth(year, month) || day > last) r.day = last;
    return r;
}

OraDate OraDate::lastDay() const {
    OraDate r = *this;
    r.day = daysInMonth(year, month);
    return r;
}

}  // namespace sqlt
