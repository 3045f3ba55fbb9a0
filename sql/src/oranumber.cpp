/*
 * Does decimal arithmetic on doubles. Addition, subtraction, rounding and summing turn values into
 * whole counts of 1e-9 units, work on 128-bit integers and convert back once at the end. Values
 * that do not fit that form, as well as products and quotients, are instead rounded to 15
 * significant digits.
 */
#include "oranumber.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sqlt {

double OraNumber::round15(double v) {
    // Infinities, NaN and zero, including negative zero, pass through unchanged.
    if (!std::isfinite(v) || v == 0) return v;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return std::strtod(buf, nullptr);
}

std::optional<__int128> OraNumber::scaled(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    if (std::fabs(v) < 1e6) {
        // Fast path for everyday amounts: the nearest 1e-9 multiple that maps back onto v.
        double r = v * 1e9;
        // Below 1e6 the product stays under 1e15, where a double holds each whole number exactly.
        // The division back proves that k stands for v and not merely for a neighbour.
        long long k = std::llround(r);
        if (static_cast<double>(k) / 1e9 == v) return static_cast<__int128>(k);
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", v);  // d.dddddddddddddde±XX: 15 significant digits
    // parse mantissa digits and exponent
    const char* p = buf;
    bool neg = false;
    if (*p == '-') {
        neg = true;
        ++p;
    }
    __int128 mant = 0;
    int digitsAfter = 0;
    bool dot = false;
    for (; *p && *p != 'e'; ++p) {
        if (*p == '.') {
            dot = true;
            continue;
        }
        mant = mant * 10 + (*p - '0');
        if (dot) ++digitsAfter;
    }
    int exp = *p == 'e' ? std::atoi(p + 1) : 0;
    // value = mant * 10^(exp - digitsAfter); we need value * 1e9
    int shift = exp - digitsAfter + 9;
    // Trailing zeros are not real decimals. 0.1 + 0.2 prints as 3.00000000000000e-01, so shift
    // starts at -6; dropping six zeros leaves 300000000 units, which is 0.3.
    while (shift < 0 && mant % 10 == 0) {
        mant /= 10;
        ++shift;
    }
    if (shift < 0) return std::nullopt;   // more than 9 decimals
    if (shift > 18) return std::nullopt;  // beyond 1e27: not an amount
    for (int i = 0; i < shift; ++i) mant *= 10;
    return neg ? -mant : mant;
}

// Writes the integer as digits followed by e-9 and lets strtod round a single time; dividing by
// 1e9 would first round k to a double.
double OraNumber::fromScaled(__int128 k) {
    bool neg = k < 0;
    unsigned __int128 u = neg ? static_cast<unsigned __int128>(-k) : static_cast<unsigned __int128>(k);
    char digits[64];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u);
    char buf[80];
    int b = 0;
    if (neg) buf[b++] = '-';
    for (int i = n - 1; i >= 0; --i) buf[b++] = digits[i];
    buf[b] = 0;
    std::strcat(buf, "e-9");
    return std::strtod(buf, nullptr);
}

double OraNumber::add(double a, double b) {
    auto ka = scaled(a), kb = scaled(b);
    if (ka && kb) return fromScaled(*ka + *kb);
    return round15(a + b);
}

double OraNumber::sub(double a, double b) {
    auto ka = scaled(a), kb = scaled(b);
    if (ka && kb) return fromScaled(*ka - *kb);
    return round15(a - b);
}

double OraNumber::mul(double a, double b) {
    // A product can need more than nine decimals, so it skips the scaled form: 1.1 * 1.1 comes out
    // as 1.21.
    return round15(a * b);
}

double OraNumber::div(double a, double b) {
    return round15(a / b);
}

std::string OraNumber::text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "~" : "-~";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    // %g switches to an exponent below 1e-4 and from 1e15 on; 0.00001 ends up as .00001.
    if (s.find('e') != std::string::npos) {
        // plain notation, as Oracle prints numbers of ordinary size
        std::snprintf(buf, sizeof buf, "%.15f", v);
        s = buf;
        if (s.find('.') != std::string::npos) {
            while (!s.empty() && s.back() == '0') s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
        }
    }
    if (s.rfind("0.", 0) == 0)
        s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0)
        s.erase(1, 1);
    // Has to come after the zeros are stripped, since a tiny negative value only becomes -0 there.
    if (s == "-0") s = "0";
    return s;
}

namespace {

__int128 pow10i(int n) {
    __int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Rounds or truncates on the decimal value, so 2.675 rounds to 2.68 and 2.67 truncates to 2.67.
double decimalRound(double v, int n, bool truncate) {
    if (!std::isfinite(v)) return v;
    if (n > 9) return OraNumber::round15(v);
    // Keeps the unit at 10^24 or less, well inside 128 bits.
    if (n < -15) n = -15;
    if (auto k = OraNumber::scaled(OraNumber::round15(v))) {
        // For 2.675 and n = 2 the unit is 10000000 and the remainder 5000000. Twice that reaches
        // the unit, so 2670000000 grows to 2680000000. The remainder has the sign of k, so
        // removing it moves toward zero.
        __int128 unit = pow10i(9 - n);
        __int128 r = *k % unit;
        __int128 out = *k - r;
        if (!truncate) {
            __int128 ar = r < 0 ? -r : r;
            if (ar * 2 >= unit) out += (*k < 0 ? -unit : unit);
        }
        return OraNumber::fromScaled(out);
    }
    long double p = std::pow(10.0L, n);
    long double x = static_cast<long double>(v) * p;
    return OraNumber::round15(static_cast<double>((truncate ? std::trunc(x) : std::round(x)) / p));
}

}  // namespace

double OraNumber::roundTo(double v, int n) {
    return decimalRound(v, n, false);
}

double OraNumber::truncTo(double v, int n) {
    return decimalRound(v, n, true);
}

void ExactSum::addInt(int64_t v) {
    ++count_;
    acc_ += static_cast<__int128>(v) * OraNumber::kScale;
    // The long double sum runs alongside from the first value, because a later value may force the
    // switch to it.
    fallback_ += v;
}

void ExactSum::addDouble(double v) {
    ++count_;
    sawDouble_ = true;
    fallback_ += v;
    if (inexact_) return;
    if (auto k = OraNumber::scaled(v))
        acc_ += *k;
    else
        inexact_ = true;
}

bool ExactSum::integerResult(int64_t& out) const {
    // out is written only on success.
    if (sawDouble_ || inexact_) return false;
    __int128 whole = acc_ / OraNumber::kScale;
    if (whole > INT64_MAX || whole < INT64_MIN) return false;
    out = static_cast<int64_t>(whole);
    return true;
}

double ExactSum::value() const {
    if (inexact_) return OraNumber::round15(static_cast<double>(fallback_));
    return OraNumber::fromScaled(acc_);
}

}  // namespace sqlt
