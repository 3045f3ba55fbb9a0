/*
 * Holds a string as a pointer, a length and an ownership flag, in one of three states: characters
 * inside the object, an owned heap block, or a borrowed pointer. assign() makes owned copies and
 * picks inline or heap by length, while setView() only records a pointer. A copy keeps the state
 * of its source, so a view copies as a view; a move goes through take(), which hands over the
 * pointer or copies the inline bytes. release() frees a heap block but leaves data_ and size_ as
 * they were, so except in the destructor they must be set right after it.
 */
#pragma once
// The text of a tree node. Either its own copy (short ones inline, like std::string), or a view of
// characters that outlive the tree: the statement, the parser's buffer, the catalog's names.
// Copies own their characters by default; Text::view() is the cheap form where the lifetime is known.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace sqlt::ast {

class Text {
public:
    Text() noexcept : data_(buf_) {}
    Text(std::string_view s) : data_(buf_) { assign(s); }
    Text(const std::string& s) : Text(std::string_view(s)) {}
    Text(const char* s) : Text(std::string_view(s)) {}
    Text(const Text& o) : data_(buf_) {
        if (o.isView())
            setView(o.data_, o.size_);
        else
            assign(o);
    }
    Text(Text&& o) noexcept : data_(buf_) { take(o); }  // leaves o empty
    ~Text() { release(); }

    Text& operator=(const Text& o) {
        if (this == &o) return *this;
        if (o.isView()) {
            release();
            setView(o.data_, o.size_);
        } else {
            assign(o);
        }
        return *this;
    }
    Text& operator=(Text&& o) noexcept {
        if (this != &o) {
            // take() overwrites data_ without freeing it, so the old block has to go first. The
            // self check keeps a text from emptying itself.
            release();
            take(o);
        }
        return *this;
    }
    Text& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    Text& operator=(const std::string& s) { return *this = std::string_view(s); }
    Text& operator=(const char* s) { return *this = std::string_view(s); }

    // A view of s, which must outlive this text and every copy of it.
    static Text view(std::string_view s) {
        Text t;
        t.setView(s.data(), checked(s.size()));
        return t;
    }

    operator std::string_view() const noexcept { return {data_, size_}; }
    std::string_view sv() const noexcept { return {data_, size_}; }
    std::string str() const { return std::string(data_, size_); }
    // Not null-terminated: assign() copies exactly size() bytes and adds nothing. Use str() where
    // a C string is needed.
    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    char operator[](size_t i) const noexcept { return data_[i]; }
    const char* begin() const noexcept { return data_; }
    const char* end() const noexcept { return data_ + size_; }
    size_t find_first_of(std::string_view chars) const noexcept { return sv().find_first_of(chars); }

    void clear() noexcept {
        release();
        // After release() data_ may still hold the freed address; pointing it at buf_ also ends a
        // view.
        data_ = buf_;
        size_ = 0;
    }

    friend bool operator==(const Text& a, const Text& b) noexcept { return a.sv() == b.sv(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.sv() == b; }
    friend bool operator==(const Text& a, const std::string& b) noexcept { return a.sv() == std::string_view(b); }
    friend bool operator==(const Text& a, const char* b) noexcept { return a.sv() == std::string_view(b); }
    friend std::string operator+(const std::string& a, const Text& b) {
        std::string r = a;
        r.append(b.data_, b.size_);
        return r;
    }
    friend std::string operator+(const Text& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const char* a, const Text& b) { return std::string(a) + b; }
    friend std::string operator+(const Text& a, const char* b) { return a.str() + b; }

private:
    // Fills the object up to 32 bytes: 8 + 4 + 1 + 19 with 8-byte pointers, 4 + 4 + 1 + 23 with
    // 4-byte ones.
    static constexpr size_t kInline = sizeof(void*) == 8 ? 19 : 23;

    static uint32_t checked(size_t n) {
        if (n > UINT32_MAX) throw std::length_error("text too long for a statement node");
        return static_cast<uint32_t>(n);
    }
    // The view state has no flag of its own: it is a pointer that is neither owned nor buf_. An
    // empty owned text must therefore keep data_ at buf_.
    bool isView() const noexcept { return !heap_ && data_ != buf_; }
    void setView(const char* p, uint32_t n) noexcept {
        data_ = p;
        size_ = n;
        heap_ = false;
    }
    void release() noexcept {
        if (heap_) delete[] data_;
        heap_ = false;
    }
    void assign(std::string_view s) {
        const uint32_t n = checked(s.size());
        if (n <= kInline) {
            // s may point into this text's own buffer
            std::memmove(buf_, s.data(), n);
            release();
            data_ = buf_;
        } else {
            // With 8-byte pointers, 19 characters stay inline and 20 come here. Allocating and
            // copying before release() lets s lie in the block about to be freed, and leaves the
            // text unchanged if new throws.
            char* p = new char[n];
            std::memcpy(p, s.data(), n);
            release();
            data_ = p;
            heap_ = true;
        }
        size_ = n;
    }
    void take(Text& o) noexcept {
        if (o.heap_ || o.isView()) {
            data_ = o.data_;
            heap_ = o.heap_;
        } else {
            // Inline characters live inside o, so its pointer cannot be taken over; the bytes are
            // copied and data_ points at this object's own buffer.
            std::memcpy(buf_, o.buf_, o.size_);
            data_ = buf_;
            heap_ = false;
        }
        size_ = o.size_;
        // With the pointer and flag reset, o's destructor does not free the block that now belongs
        // here.
        o.data_ = o.buf_;
        o.size_ = 0;
        o.heap_ = false;
    }

    const char* data_;
    uint32_t size_ = 0;
    bool heap_ = false;
    char buf_[kInline];
};

}  // namespace sqlt::ast
