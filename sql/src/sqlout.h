#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sqlt {

// The printer's output text. Appends are inline with one capacity check each; the buffer doubles
// when a statement prints longer than any before it on this thread.
class SqlOut {
public:
    SqlOut() {
        Scratch& s = scratch();
        if (!s.busy) {
            s.busy = true;
            shared_ = &s;
            buf_ = &s.text;
        } else {
            own_.resize(8192);
            buf_ = &own_;
        }
        cur_ = buf_->data();
        end_ = cur_ + buf_->size();
    }
    ~SqlOut() {
        if (!shared_) return;
        // a very long statement does not keep its buffer
        if (shared_->text.size() > kKeep) std::string(kInitial, '\0').swap(shared_->text);
        shared_->busy = false;
    }
    SqlOut(const SqlOut&) = delete;
    SqlOut& operator=(const SqlOut&) = delete;

    SqlOut& operator+=(char c) {
        if (cur_ == end_) grow(1);
        *cur_++ = c;
        return *this;
    }
    SqlOut& operator+=(std::string_view s) {
        if (static_cast<size_t>(end_ - cur_) < s.size()) grow(s.size());
        std::memcpy(cur_, s.data(), s.size());
        cur_ += s.size();
        return *this;
    }
    // Room for n more characters, written through the returned pointer and committed with advance().
    char* reserve(size_t n) {
        if (static_cast<size_t>(end_ - cur_) < n) grow(n);
        return cur_;
    }
    void advance(char* to) { cur_ = to; }

    std::string text() const { return std::string(buf_->data(), static_cast<size_t>(cur_ - buf_->data())); }

private:
    static constexpr size_t kInitial = 8192, kKeep = 1 << 16;
    // One working buffer per thread, kept between statements: printing allocates only the result.
    struct Scratch {
        std::string text = std::string(kInitial, '\0');
        bool busy = false;
    };
    static Scratch& scratch() {
        thread_local Scratch s;
        return s;
    }
    void grow(size_t n) {
        size_t used = static_cast<size_t>(cur_ - buf_->data());
        size_t size = buf_->size() * 2;
        if (size < used + n) size = used + n;
        buf_->resize(size);
        cur_ = buf_->data() + used;
        end_ = buf_->data() + buf_->size();
    }

    Scratch* shared_ = nullptr;
    std::string own_;
    std::string* buf_;
    char* cur_;
    char* end_;
};

namespace quoting {

// Whether any byte of w is c: the classic test for a zero byte, exact for the question "any".
inline bool hasByte(uint64_t w, unsigned char c) {
    const uint64_t x = w ^ (0x0101010101010101ull * c);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

inline bool hasByte32(uint32_t w, unsigned char c) {
    const uint32_t x = w ^ (0x01010101u * c);
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

// Copies s to p when it holds no q, eight (or four) bytes at a time with loads inside s; the last
// load may overlap the one before. False when s holds q (p is then partly written).
inline bool copyWithout(std::string_view s, unsigned char q, char* p) {
    const char* d = s.data();
    const size_t n = s.size();
    if (n >= 8) {
        for (size_t i = 0;; i += 8) {
            if (i + 8 > n) i = n - 8;
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            if (hasByte(w, q)) return false;
            std::memcpy(p + i, &w, 8);
            if (i + 8 == n) return true;
        }
    }
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, d, 4);
        std::memcpy(&b, d + n - 4, 4);
        if (hasByte32(a, q) || hasByte32(b, q)) return false;
        std::memcpy(p, &a, 4);
        std::memcpy(p + n - 4, &b, 4);
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(d[i]) == q) return false;
        p[i] = d[i];
    }
    return true;
}

inline void quote(std::string_view s, char q, SqlOut& out) {
    // worst case every character is the quote and is doubled
    char* p = out.reserve(2 * s.size() + 2);
    *p++ = q;
    if (copyWithout(s, static_cast<unsigned char>(q), p)) {
        p += s.size();
    } else {
        for (char c : s) {
            if (c == q) *p++ = q;
            *p++ = c;
        }
    }
    *p++ = q;
    out.advance(p);
}

}  // namespace quoting

// s between quotes q, a quote inside doubled: names in ", literals in '.
inline void appendQuoted(std::string_view s, char q, SqlOut& out) {
    quoting::quote(s, q, out);
}

}  // namespace sqlt
