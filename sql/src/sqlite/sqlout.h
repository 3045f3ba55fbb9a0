#pragma once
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

}  // namespace sqlt
