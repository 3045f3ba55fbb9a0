#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>

namespace sqlt {

// A refused statement or filter. offset() is the 1-based character (not byte) offset of the
// offending token in the input, 0 when the error has no position (e.g. a runtime error).
class SqlError : public std::runtime_error {
public:
    SqlError(std::string msg, size_t offset, std::string token);
    size_t offset() const { return offset_; }
    const std::string& token() const { return token_; }

private:
    size_t offset_;
    std::string token_;
};

}  // namespace sqlt
