/*
 * Formats and parses dates by an Oracle mask. compile cuts the mask into pieces and compiled keeps
 * the result per thread; format, parse and isSelfContained each walk that same list. parse reads
 * the text from left to right, piece by piece, and checks the ranges only at the end, because the
 * limit for the day depends on a year and month that may come later in the mask.
 */
#include "datemask.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <memory>
#include <vector>

namespace sqlt {

namespace {

enum class El { Year4, Year2, Month, Day, Hour24, Hour12, Minute, Second, Fm, Literal };

struct Piece {
    El el;
    std::string_view literal;  // points into the mask
};

// The pieces hold views into mask, so the caller must keep its characters alive as long as the
// result. Longer elements are tried before their prefixes: with YY first, YYYY would become two
// two-digit years, and with HH first, HH24 would fail at the "2".
std::vector<Piece> compile(std::string_view mask) {
    std::vector<Piece> out;
    out.reserve(mask.size());
    size_t i = 0;
    // Only the mask is put in upper case, so w must be given in upper case; "yyyy" then matches
    // "YYYY".
    auto starts = [&](const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (i + n > mask.size()) return false;
        for (size_t k = 0; k < n; ++k)
            if (std::toupper(static_cast<unsigned char>(mask[i + k])) != w[k]) return false;
        return true;
    };
    while (i < mask.size()) {
        char c = mask[i];
        if (starts("YYYY")) {
            out.push_back({El::Year4, {}});
            i += 4;
        } else if (starts("YY")) {
            out.push_back({El::Year2, {}});
            i += 2;
        } else if (starts("MM")) {
            out.push_back({El::Month, {}});
            i += 2;
        } else if (starts("MI")) {
            out.push_back({El::Minute, {}});
            i += 2;
        } else if (starts("DD")) {
            out.push_back({El::Day, {}});
            i += 2;
        } else if (starts("HH24")) {
            out.push_back({El::Hour24, {}});
            i += 4;
        } else if (starts("HH12")) {
            out.push_back({El::Hour12, {}});
            i += 4;
        } else if (starts("HH")) {
            out.push_back({El::Hour12, {}});
            i += 2;
        } else if (starts("SS")) {
            out.push_back({El::Second, {}});
            i += 2;
        } else if (starts("FM")) {
            out.push_back({El::Fm, {}});
            i += 2;
        } else if (c == '"') {
            // For "at" in quotes at i = 0 the closing quote is at 3, so the two characters from 1
            // are kept and i moves to 4.
            size_t end = mask.find('"', i + 1);
            if (end == std::string_view::npos) throw std::invalid_argument("unterminated text in date format");
            out.push_back({El::Literal, mask.substr(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == '-' || c == '/' || c == ':' || c == ' ' || c == '.' || c == ',' || c == ';') {
            out.push_back({El::Literal, mask.substr(i, 1)});
            ++i;
        } else {
            throw std::invalid_argument("date format element not recognized: '" + std::string(mask.substr(i, 4)) + "'");
        }
    }
    return out;
}

// A statement applies the same few masks to every row: each is compiled once per thread. The
// pieces point into the kept copy of the mask.
const std::vector<Piece>& compiled(std::string_view mask) {
    // The mask sits behind a pointer so that its characters stay put when the vector moves its
    // entries. A short string held directly would move its characters along and leave the views in
    // pieces dangling.
    struct Entry {
        std::unique_ptr<std::string> mask;
        std::vector<Piece> pieces;
    };
    thread_local std::vector<Entry> cache;
    for (const Entry& e : cache)
        if (*e.mask == mask) return e.pieces;
    // A full cache is emptied as a whole. A returned reference is therefore good only until this
    // thread asks for another new mask; callers use it within one loop and make no such call
    // inside.
    if (cache.size() >= 32) cache.clear();
    auto kept = std::make_unique<std::string>(mask);
    // Compiled before anything is added, so a mask that throws leaves no entry behind.
    std::vector<Piece> pieces = compile(*kept);
    cache.push_back({std::move(kept), std::move(pieces)});
    return cache.back().pieces;
}

}  // namespace

// Only YYYY counts as the year; YY does not. A mask that cannot be compiled throws here already,
// which is why the constant folder calls this inside its try block.
bool DateMask::isSelfContained(std::string_view mask) {
    bool y = false, m = false;
    for (const Piece& p : compiled(mask)) {
        if (p.el == El::Year4) y = true;
        if (p.el == El::Month) m = true;
    }
    return y && m;
}

std::string DateMask::format(const OraDate& d, std::string_view mask) {
    std::string out;
    bool fm = false;
    char buf[16];
    // Pads with zeros to width unless FM is on: month 3 prints as 03, and after FM as 3.
    auto num = [&](int v, int width) {
        if (fm)
            std::snprintf(buf, sizeof buf, "%d", v);
        else
            std::snprintf(buf, sizeof buf, "%0*d", width, v);
        out += buf;
    };
    for (const Piece& p : compiled(mask)) {
        switch (p.el) {
        case El::Year4:
            num(d.year, 4);
            break;
        case El::Year2:
            num(d.year % 100, 2);
            break;
        case El::Month:
            num(d.month, 2);
            break;
        case El::Day:
            num(d.day, 2);
            break;
        case El::Hour24:
            num(d.hour, 2);
            break;
        case El::Hour12:
            // Hours 0 and 12 both print as 12, and 15 prints as 03.
            num(d.hour % 12 == 0 ? 12 : d.hour % 12, 2);
            break;
        case El::Minute:
            num(d.minute, 2);
            break;
        case El::Second:
            num(d.second, 2);
            break;
        case El::Fm:
            // FM is a switch: a second one in the mask brings the padding back.
            fm = !fm;
            break;
        case El::Literal:
            out += p.literal;
            break;
        }
    }
    return out;
}

OraDate DateMask::parse(std::string_view text, std::string_view mask, const OraDate& now) {
    OraDate d;
    d.year = now.year;
    d.month = now.month;
    // With YYYY-MM-DD the text "2024-03" runs out after the month and keeps this day 1.
    d.day = 1;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    // Takes up to maxDigits digits but accepts fewer, so "2024-3-5" fits YYYY-MM-DD, while the
    // limit lets YYYYMMDD split "20240305". At most four digits are asked for, so v cannot
    // overflow.
    auto readNum = [&](size_t maxDigits, const char* what) {
        skipBlanks();
        size_t start = i;
        int v = 0;
        while (i < text.size() && i - start < maxDigits && std::isdigit(static_cast<unsigned char>(text[i])))
            v = v * 10 + (text[i++] - '0');
        if (i == start)
            throw std::invalid_argument(
                std::string("a non-numeric character was found where a numeric was expected (") + what + ")");
        return v;
    };
    for (const Piece& p : compiled(mask)) {
        if (i >= text.size()) break;  // Oracle accepts a shorter input; the rest keeps its defaults
        switch (p.el) {
        case El::Year4:
            d.year = readNum(4, "year");
            break;
        case El::Year2:
            d.year = 2000 + readNum(2, "year");
            break;
        case El::Month:
            d.month = readNum(2, "month");
            break;
        case El::Day:
            d.day = readNum(2, "day");
            break;
        case El::Hour24:
            d.hour = readNum(2, "hour");
            break;
        case El::Hour12:
            // 12 becomes 0, and 1 to 11 stay as they are.
            d.hour = readNum(2, "hour") % 12;
            break;
        case El::Minute:
            d.minute = readNum(2, "minute");
            break;
        case El::Second:
            d.second = readNum(2, "second");
            break;
        // Nothing to do: readNum takes numbers with or without leading zeros anyway.
        case El::Fm:
            break;
        // The run may also be empty: "2024/03/05" and "20240305" both fit YYYY-MM-DD.
        case El::Literal:
            // Oracle matches punctuation loosely: any run of non-alphanumerics stands for any other.
            while (i < text.size() && !std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
            break;
        }
    }
    skipBlanks();
    if (i < text.size()) throw std::invalid_argument("date format picture ends before converting entire input string");
    // The month is checked first so that daysInMonth gets a valid one. 2023-02-29 then fails on
    // the day, as that month has 28.
    if (d.month < 1 || d.month > 12) throw std::invalid_argument("month must be between 1 and 12");
    if (d.day < 1 || d.day > OraDate::daysInMonth(d.year, d.month))
        throw std::invalid_argument("day of month out of range");
    // readNum takes no sign, so the time fields need only an upper limit.
    if (d.hour > 23) throw std::invalid_argument("hour must be between 0 and 23");
    if (d.minute > 59) throw std::invalid_argument("minutes must be between 0 and 59");
    if (d.second > 59) throw std::invalid_argument("seconds must be between 0 and 59");
    if (d.year < 1 || d.year > 9999) throw std::invalid_argument("year out of range");
    return d;
}

}  // namespace sqlt
