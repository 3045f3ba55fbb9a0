/*
 * Pins password hashing to fixed results: raw PBKDF2 output, records that pass from make to
 * verify, and the MD5 transfer hash. A record is text split by '$', with the scheme, iteration
 * count and hex salt ahead of the derived key. The tests share no state, so their order does not
 * matter.
 */
#include "demo/passwordhash.h"

#include <gtest/gtest.h>

namespace {

struct Pbkdf2Case {
    const char* password;
    std::string salt;
    int iterations;
    size_t length;
    const char* hex;
};

// RFC 6070-style vectors for SHA-256 (RFC 7914 section 11) and a key longer than one block.
TEST(PasswordHash, Pbkdf2MatchesKnownVectors) {
    // SHA-256 yields 32 bytes per block, so 64 needs two blocks and 40 takes 8 bytes of the
    // second.
    const Pbkdf2Case cases[] = {
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d"
         "078478f62b397f33c8d"},
        {"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk", "salt",
         2, 40, "2c1357648009149f57e4d5544c3435bbca87a6b231300fa3abb2a89b50f56ec3eb3e22ce8267e0fe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(demo::PasswordHash::pbkdf2Hex(c.password, c.salt, c.iterations, c.length), c.hex) << c.password;
}

TEST(PasswordHash, RecordsVerifyOnlyTheirPassword) {
    const std::string record = demo::PasswordHash::make("Demo1234", 1000);
    // With position 0, rfind can match only at the start, so this is a prefix check.
    EXPECT_EQ(record.rfind("pbkdf2-sha256$1000$", 0), 0u) << record;
    EXPECT_TRUE(demo::PasswordHash::verify("Demo1234", record));
    EXPECT_FALSE(demo::PasswordHash::verify("demo1234", record));
    EXPECT_FALSE(demo::PasswordHash::verify("", record));
    // Two records of one password differ by their salts.
    EXPECT_NE(record, demo::PasswordHash::make("Demo1234", 1000));
    // The records above pass their own count of 1000, so only this line notices the constant
    // falling below 100000.
    EXPECT_GE(demo::PasswordHash::kIterations, 100000);
}

TEST(PasswordHash, MalformedRecordsNeverVerify) {
    const std::string good = demo::PasswordHash::make("x", "salt", 10);
    for (const std::string& bad :
         {std::string(), std::string("x"), std::string("pbkdf2-sha256$"), std::string("pbkdf2-sha256$0$73616c74$00"),
          std::string("pbkdf2-sha256$10$zz$00"), std::string("sha1$10$73616c74$") + good.substr(good.rfind('$') + 1),
          good.substr(0, good.size() - 1), good + "0"})
        EXPECT_FALSE(demo::PasswordHash::verify("x", bad)) << bad;
    // Shows that the rejections above come from the damage, not from a verify that refuses
    // everything.
    EXPECT_TRUE(demo::PasswordHash::verify("x", good));
}

TEST(TransferPassword, IsTheMd5OfTheGbkBytes) {
    EXPECT_EQ(demo::TransferPassword::hash(""), "d47674ac2c7e54972b55dccb0338e717");
    // ASCII has the same bytes in GBK, so only the Chinese case below exercises the conversion.
    EXPECT_EQ(demo::TransferPassword::hash("Demo1234"), "fd237cc337fda1c9ba2a8b8fd2b79d2d");
    // 中文密码 is d6 d0 ce c4 c3 dc c2 eb in GBK.
    EXPECT_EQ(demo::TransferPassword::hash("中文密码"), "caa13c1c97795e95741380cfb0d1434a");
}

}  // namespace
