#pragma once
// Decimal behaviour of Oracle NUMBER on top of SQLite's INTEGER/REAL: results are the decimal values
// a clerk expects (0.1 + 0.2 is 0.3), not binary floating-point noise.
#include <cstdint>
#include <optional>
#include <string>

namespace sqlt {

class OraNumber {
public:
    static constexpr int64_t kScale = 1000000000;  // 9 decimals for the exact paths

    static double round15(double v);  // to 15 significant decimal digits
    // v as an exact count of 1e-9 units when v is a decimal of at most 15 significant digits and 9 decimals.
    static std::optional<__int128> scaled(double v);
    static double fromScaled(__int128 k);  // correctly rounded

    static double add(double a, double b);
    static double sub(double a, double b);
    static double mul(double a, double b);
    static double div(double a, double b);

    // Oracle's text for a number: '.5', '-1.25', '3'.
    static std::string text(double v);
    static std::string text(int64_t v) { return std::to_string(v); }

    // Oracle's round/trunc to n decimals (half away from zero, decided on the decimal value).
    static double roundTo(double v, int n);
    static double truncTo(double v, int n);
};

// Exact sum of money amounts: scaled 128-bit integers; falls back to long double when a value
// has more digits than the scaled form holds.
class ExactSum {
public:
    void addInt(int64_t v);
    void addDouble(double v);
    bool empty() const { return count_ == 0; }
    int64_t count() const { return count_; }
    bool allIntegers() const { return !sawDouble_; }
    bool integerResult(int64_t& out) const;  // true when every input was an integer and the sum fits
    double value() const;

private:
    __int128 acc_ = 0;
    long double fallback_ = 0;
    int64_t count_ = 0;
    bool sawDouble_ = false;
    bool inexact_ = false;
};

}  // namespace sqlt
