/*
 * Turns the words after FILE into demo::Options, or throws std::invalid_argument at the first word
 * it can't accept. parse walks the words two at a time as flag and value and has numbers and dates
 * checked by boundedInt, isDay or wholeNumber, the last of which reads the digits for the other
 * two. A flag left out keeps the default of demo::Options, and a repeated flag takes its last
 * value.
 */
#include "demooptionparser.h"

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <type_traits>

namespace {

// A whole decimal number and nothing else: no sign for the unsigned seed, no blanks, no "12abc".
template <typename T>
bool wholeNumber(const std::string& text, T& out) {
    if (text.empty() || text[0] == '+' || (text[0] == '-' && std::is_unsigned_v<T>)) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars stops at the first character that is no digit and still reports success, so the
    // end pointer is what turns down "7.5"; a number too large for T shows in r.ec.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

int boundedInt(const std::string& flag, const std::string& value, int min, int max) {
    int n = 0;
    if (!wholeNumber(value, n) || n < min || n > max)
        throw std::invalid_argument(flag + " takes a whole number from " + std::to_string(min) + " to " +
                                    std::to_string(max) + ", not \"" + value + "\"");
    return n;
}

bool isDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int y = 0;
    unsigned m = 0, d = 0;
    if (!wholeNumber(text.substr(0, 4), y) || !wholeNumber(text.substr(5, 2), m) || !wholeNumber(text.substr(8, 2), d))
        return false;
    // ok() knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
    return y >= 1900 &&
           std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)).ok();
}

}  // namespace

demo::Options DemoOptionParser::parse(const std::vector<std::string>& flags) {
    demo::Options options;
    for (size_t i = 0; i < flags.size(); i += 2) {
        const std::string& flag = flags[i];
        // Names are checked before values, so a mistyped last flag is reported as unknown and not
        // as lacking a value. It also lets the final else below take --today without a test.
        if (flag != "--sites" && flag != "--days" && flag != "--seed" && flag != "--password" && flag != "--today")
            throw std::invalid_argument("unknown option \"" + flag +
                                        "\" (options: --sites N, --days D, --seed S, --password P, --today "
                                        "YYYY-MM-DD)");
        if (i + 1 >= flags.size()) throw std::invalid_argument(flag + " needs a value");
        const std::string& value = flags[i + 1];
        if (flag == "--sites") {
            options.sites = boundedInt(flag, value, 10, 50000);
        } else if (flag == "--days") {
            options.days = boundedInt(flag, value, 1, 3660);
        } else if (flag == "--seed") {
            if (!wholeNumber(value, options.seed))
                throw std::invalid_argument("--seed takes a whole number from 0 to 18446744073709551615, not \"" +
                                            value + "\"");
        } else if (flag == "--password") {
            if (value.empty())
                throw std::invalid_argument("--password must not be empty (leave it out for a random one)");
            options.password = value;
        } else {
            if (!isDay(value))
                throw std::invalid_argument("--today takes a date YYYY-MM-DD that exists, not \"" + value + "\"");
            options.today = value;
        }
    }
    return options;
}
