#pragma once
// FIPS 180-4 SHA-256. The state is a plain value, so HMAC can absorb its padded key once and
// copy the state for every PBKDF2 round instead of hashing the key again.

#include <array>
#include <cstddef>
#include <cstdint>

namespace bauth {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;
    static constexpr std::size_t kBlockSize = 64;

    Sha256();
    void update(const std::uint8_t* data, std::size_t size);
    Digest finish();

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, kBlockSize> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0;
};

} // namespace bauth
