#include "sqlt/textorder.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace sqlt {

namespace {

// GBK bytes of every BMP code point (high byte first; < 0x100 for one byte), 0 when GBK lacks it.
struct GbkTable {
    std::unique_ptr<uint16_t[]> code{new uint16_t[0x10000]()};
    GbkTable() {
        for (uint32_t c = 0; c < 0x80; ++c) code[c] = static_cast<uint16_t>(c);
        iconv_t cd = iconv_open("CP936", "UTF-32LE");
        if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("GBK", "UTF-32LE");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;  // no converter: code point order for non-ASCII
        for (uint32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c < 0xE000) continue;
            char in[4] = {char(c & 0xFF), char((c >> 8) & 0xFF), 0, 0};
            char out[4];
            char* ip = in;
            char* op = out;
            size_t il = 4, ol = 4;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && op - out == 2)
                code[c] = static_cast<uint16_t>((uint8_t(out[0]) << 8) | uint8_t(out[1]));
        }
        iconv_close(cd);
    }
};

const GbkTable& table() {
    static const GbkTable t;
    return t;
}

// Next code point of UTF-8 text; malformed bytes stand for themselves (as U+FFFD would sort).
uint32_t next(std::string_view s, size_t& i) {
    const auto b = static_cast<uint8_t>(s[i++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    uint32_t c = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : (b & 0x1F);
    if (extra == 0) return 0xFFFD;
    while (extra-- > 0) {
        if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
    }
    return c;
}

// Next code point of UTF-16 text; a lone surrogate stands for U+FFFD.
uint32_t next(std::u16string_view s, size_t& i) {
    const char16_t u = s[i++];
    if (u < 0xD800 || u >= 0xE000) return u;
    if (u < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000)
        return 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(s[i++]) - 0xDC00);
    return 0xFFFD;
}

// The GBK bytes of one code point: one byte (ASCII), two bytes, or '?' when GBK lacks it.
int gbkBytes(uint32_t c, uint8_t out[2]) {
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    const uint16_t g = c < 0x10000 ? table().code[c] : 0;
    if (g == 0) {
        out[0] = '?';
        return 1;
    }
    out[0] = uint8_t(g >> 8);
    out[1] = uint8_t(g & 0xFF);
    return 2;
}

// Byte stream of a text in GBK.
template <class View>
struct Stream {
    View s;
    size_t i = 0;
    uint8_t buf[2] = {0, 0};
    int have = 0, pos = 0;
    explicit Stream(View v) : s(v) {}
    bool nextByte(uint8_t& b) {
        if (pos == have) {
            if (i >= s.size()) return false;
            const auto first = static_cast<uint32_t>(s[i]);
            if (first < 0x80) {  // ASCII needs no table
                ++i;
                b = uint8_t(first);
                return true;
            }
            have = gbkBytes(next(s, i), buf);
            pos = 0;
        }
        b = buf[pos++];
        return true;
    }
};

// Code point order, the tie-break of texts GBK writes alike.
template <class View>
int codePointOrder(View a, View b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const uint32_t x = next(a, i), y = next(b, j);
        if (x != y) return x < y ? -1 : 1;
    }
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

template <class View>
int compareIn(View a, View b) {
    Stream<View> x(a), y(b);
    for (;;) {
        uint8_t p, q;
        const bool hp = x.nextByte(p), hq = y.nextByte(q);
        if (!hp || !hq) {
            if (hp != hq) return hp ? 1 : -1;
            break;
        }
        if (p != q) return p < q ? -1 : 1;
    }
    return codePointOrder(a, b);
}

}  // namespace

int compareGbk(std::string_view a, std::string_view b) {
    return compareIn(a, b);
}

int compareGbk(std::u16string_view a, std::u16string_view b) {
    return compareIn(a, b);
}

namespace {

template <class View>
unsigned long long keyOf(View text) {
    Stream<View> s(text);
    unsigned long long k = 0;
    for (int n = 0; n < 8; ++n) {
        uint8_t b = 0;
        s.nextByte(b);  // past the end: 0, which sorts first
        k = (k << 8) | b;
    }
    return k;
}

}  // namespace

unsigned long long gbkKey(std::u16string_view text) {
    return keyOf(text);
}

unsigned long long gbkKey(std::string_view text) {
    return keyOf(text);
}

}  // namespace sqlt
