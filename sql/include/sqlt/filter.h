#pragma once
// Client data set filters such as "type='财务中心' " or "site_name in ('A','B')", parsed by the
// translator's expression parser and evaluated with Oracle comparison rules.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sqlt/sqlerror.h"

namespace sqlt {

using Value =
    std::variant<std::monostate, int64_t, double, std::string>;  // monostate = NULL; dates 'YYYY-MM-DD HH:MM:SS'

class RowAccessor {
public:
    virtual ~RowAccessor() = default;
    virtual std::optional<Value> field(std::string_view name) const = 0;  // nullopt = no such field
};

class Filter {
public:
    static std::unique_ptr<Filter> compile(std::string_view text);  // throws SqlError
    bool matches(const RowAccessor& row) const;                     // throws SqlError naming an unknown field
    ~Filter();

private:
    Filter();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sqlt
