#pragma once
#include <string>
#include <string_view>

namespace demo {

// UTF-8 to the GBK code page (what the Chinese workstations store as "ANSI" text).
class GbkText {
public:
    // Throws std::runtime_error for text GBK cannot represent.
    static std::string fromUtf8(std::string_view utf8);
};

}  // namespace demo
