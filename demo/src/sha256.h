#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace demo {

// FIPS 180-4 SHA-256. The state can be copied after absorbing a block, which is what lets
// HMAC reuse its padded-key states across PBKDF2's many iterations.
class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    void update(const uint8_t* data, size_t size);
    void update(std::string_view text) { update(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    Digest finish();

    static Digest of(std::string_view text);

private:
    void compress(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;
    uint64_t length_ = 0;
};

} // namespace demo
