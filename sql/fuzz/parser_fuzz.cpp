// Any input either parses or raises SqlError: no crash, no hang, no other exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser.h"
#include "sqlt/filter.h"
#include "sqlt/sqlerror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        sqlt::Parser(text).parseStatement();
    } catch (const sqlt::SqlError&) {
    }
    try {
        sqlt::Filter::compile(text);
    } catch (const sqlt::SqlError&) {
    }
    return 0;
}
