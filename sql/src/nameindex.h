#pragma once
// A fixed set of names looked up by their exact text, for the function tables the binder and the
// printer consult for every call: a hash over the name's bytes and a power-of-two table, no division.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace sqlt {

template <class T>
class NameIndex {
public:
    // Names must outlive the index (the tables use string literals).
    void add(std::string_view name, T value) {
        if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
        place(name, std::move(value));
    }

    const T* find(std::string_view name) const {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(name) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.name == name) return &s.value;
        }
    }

private:
    struct Slot {
        std::string_view name;
        T value{};
        bool used = false;
    };

    static size_t hash(std::string_view s) {
        uint32_t h = 2166136261u;  // FNV-1a
        for (unsigned char c : s) h = (h ^ c) * 16777619u;
        return h;
    }
    void place(std::string_view name, T value) {
        const size_t mask = slots_.size() - 1;
        size_t i = hash(name) & mask;
        while (slots_[i].used && slots_[i].name != name) i = (i + 1) & mask;
        if (!slots_[i].used) ++count_;
        slots_[i] = Slot{name, std::move(value), true};
    }
    void rehash(size_t size) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        count_ = 0;
        for (Slot& s : old)
            if (s.used) place(s.name, std::move(s.value));
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace sqlt
