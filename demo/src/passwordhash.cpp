#include "demo/passwordhash.h"

#include "gbktext.h"
#include "md5.h"
#include "sha256.h"

#include <random>
#include <stdexcept>
#include <vector>

namespace demo {
namespace {

std::string toHex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

bool fromHex(std::string_view text, std::string& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += char(hi << 4 | lo);
    }
    return true;
}

// HMAC-SHA256 with the inner and outer key states absorbed once, so each PBKDF2 round costs
// two compressions of the short message plus two of the padding.
class Hmac {
public:
    explicit Hmac(std::string_view key)
    {
        std::array<uint8_t, 64> block{};
        if (key.size() > 64) {
            const auto digest = Sha256::of(key);
            std::copy(digest.begin(), digest.end(), block.begin());
        } else {
            std::copy(key.begin(), key.end(), block.begin());
        }
        std::array<uint8_t, 64> pad;
        for (size_t i = 0; i < 64; ++i)
            pad[i] = block[i] ^ 0x36;
        inner_.update(pad.data(), pad.size());
        for (size_t i = 0; i < 64; ++i)
            pad[i] = block[i] ^ 0x5c;
        outer_.update(pad.data(), pad.size());
    }

    Sha256::Digest mac(const uint8_t* data, size_t size) const
    {
        Sha256 in = inner_;
        in.update(data, size);
        const auto innerDigest = in.finish();
        Sha256 out = outer_;
        out.update(innerDigest.data(), innerDigest.size());
        return out.finish();
    }

private:
    Sha256 inner_;
    Sha256 outer_;
};

bool constantTimeEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

std::string PasswordHash::pbkdf2Hex(std::string_view password, std::string_view salt, int iterations, size_t length)
{
    if (iterations < 1)
        throw std::invalid_argument("PBKDF2 needs at least one iteration");
    const Hmac hmac(password);
    std::vector<uint8_t> out;
    for (uint32_t block = 1; out.size() < length; ++block) {
        std::vector<uint8_t> first(salt.begin(), salt.end());
        first.push_back(uint8_t(block >> 24));
        first.push_back(uint8_t(block >> 16));
        first.push_back(uint8_t(block >> 8));
        first.push_back(uint8_t(block));
        Sha256::Digest u = hmac.mac(first.data(), first.size());
        Sha256::Digest t = u;
        for (int i = 1; i < iterations; ++i) {
            u = hmac.mac(u.data(), u.size());
            for (size_t j = 0; j < t.size(); ++j)
                t[j] ^= u[j];
        }
        out.insert(out.end(), t.begin(), t.end());
    }
    out.resize(length);
    return toHex(out.data(), out.size());
}

std::string PasswordHash::make(std::string_view password, std::string_view salt, int iterations)
{
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$"
           + toHex(reinterpret_cast<const uint8_t*>(salt.data()), salt.size()) + "$"
           + pbkdf2Hex(password, salt, iterations, 32);
}

std::string PasswordHash::make(std::string_view password, int iterations)
{
    std::random_device entropy;
    std::string salt;
    for (int i = 0; i < 16; ++i)
        salt += char(entropy() & 0xff);
    return make(password, salt, iterations);
}

bool PasswordHash::verify(std::string_view password, std::string_view record)
{
    constexpr std::string_view scheme = "pbkdf2-sha256$";
    if (record.substr(0, scheme.size()) != scheme)
        return false;
    record.remove_prefix(scheme.size());
    const size_t first = record.find('$');
    if (first == std::string_view::npos)
        return false;
    const size_t second = record.find('$', first + 1);
    if (second == std::string_view::npos)
        return false;
    const std::string_view iterText = record.substr(0, first);
    const std::string_view saltHex = record.substr(first + 1, second - first - 1);
    const std::string_view hashHex = record.substr(second + 1);
    if (iterText.empty() || iterText.size() > 9 || hashHex.empty() || hashHex.size() % 2 != 0)
        return false;
    int iterations = 0;
    for (char c : iterText) {
        if (c < '0' || c > '9')
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    std::string salt;
    if (iterations < 1 || !fromHex(saltHex, salt))
        return false;
    std::string expected;
    if (!fromHex(hashHex, expected))
        return false;
    const std::string actual = pbkdf2Hex(password, salt, iterations, expected.size());
    std::string lowered(hashHex);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'F')
            c = char(c - 'A' + 'a');
    return constantTimeEqual(actual, lowered);
}

std::string TransferPassword::hash(std::string_view utf8Password)
{
    return Md5::hex(GbkText::fromUtf8(utf8Password));
}

} // namespace demo
