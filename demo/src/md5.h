#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace demo {

// RFC 1321 MD5; only used for the stored transfer password format, never for login passwords.
class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;
    static Digest of(std::string_view bytes);
    static std::string hex(std::string_view bytes);
};

} // namespace demo
