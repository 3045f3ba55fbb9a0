#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace demo {

// Login passwords are stored as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", never in clear,
// made by the server's own code (bauth::PasswordRecord, OpenSSL's PBKDF2).
class PasswordHash {
public:
    // bauth::PasswordRecord::kDefaultIterations: the login would rewrite a record with fewer.
    static constexpr int kIterations = 600000;

    // A new record with a fresh random salt from the operating system.
    static std::string make(std::string_view password, int iterations = kIterations);
    // The same with a caller-chosen salt (tests and reproducible fixtures).
    static std::string make(std::string_view password, std::string_view salt, int iterations);
    // True when the record was made from this password. Malformed records give false.
    static bool verify(std::string_view password, std::string_view record);

    // PBKDF2-HMAC-SHA256 (RFC 8018), lower-case hex of `length` bytes.
    static std::string pbkdf2Hex(std::string_view password, std::string_view salt, int iterations, size_t length);
};

// The transfer password column holds the MD5 of the password's GBK bytes as 32 lower-case hex
// digits: the format the transfer voucher compares against.
class TransferPassword {
public:
    static std::string hash(std::string_view utf8Password);
};

}  // namespace demo
