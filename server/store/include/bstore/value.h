#pragma once
// A database value as the store passes it around.

#include <cstdint>
#include <string>
#include <variant>

namespace bstore {

// NULL, integer, real or text (dates are text 'YYYY-MM-DD HH:MM:SS').
using Value = std::variant<std::monostate, int64_t, double, std::string>;

}  // namespace bstore
