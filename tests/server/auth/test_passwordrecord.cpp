// PBKDF2-HMAC-SHA256 against published vectors, the stored record format, and the comparison.
#include "bauth/passwordrecord.h"

#include "demo/passwordhash.h"

#include <QStringList>

#include <gtest/gtest.h>

using bauth::PasswordRecord;

namespace {

// One PBKDF2 case. The length is in bytes, so 64 of them stand as 128 hex digits, in lower case
// because toHex() writes them so and the comparison is on text.
struct Pbkdf2Vector {
    const char* password;
    const char* salt;
    int iterations;
    int length;
    const char* hex;
};

// RFC 7914 section 11.
const Pbkdf2Vector kPbkdf2Vectors[] = {
    {"passwd", "salt", 1, 64,
     "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
     "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    {"Password", "NaCl", 80000, 64,
     "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
     "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
};

TEST(Pbkdf2, MatchesPublishedVectors) {
    for (const auto& v : kPbkdf2Vectors) {
        const QByteArray key = PasswordRecord::pbkdf2Sha256(v.password, v.salt, v.iterations, v.length);
        EXPECT_EQ(key.toHex().toStdString(), v.hex) << v.password;
    }
}

TEST(Pbkdf2, HmacMatchesPublishedVectors) {
    // RFC 4231 test cases 2 and 6 (a key longer than one block is hashed first).
    EXPECT_EQ(PasswordRecord::hmacSha256("Jefe", "what do ya want for nothing?").toHex().toStdString(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // The key of 131 bytes is longer than the 64-byte block of SHA-256, which takes the path that
    // hashes the key first.
    EXPECT_EQ(
        PasswordRecord::hmacSha256(QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")
            .toHex()
            .toStdString(),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(PasswordRecordFormat, MadeRecordVerifiesOnlyWithItsPassword) {
    // verify() is given no salt or iteration count, so both have to come out of the record; the
    // prefix check pins where the count stands.
    const QString record = PasswordRecord::make("秘密 pass", 1000);
    EXPECT_TRUE(record.startsWith("pbkdf2-sha256$1000$"));
    EXPECT_TRUE(PasswordRecord::verify("秘密 pass", record));
    EXPECT_FALSE(PasswordRecord::verify("秘密 pasS", record));
    EXPECT_FALSE(PasswordRecord::verify("", record));
    // Two records of one password differ by their salt.
    EXPECT_NE(record, PasswordRecord::make("秘密 pass", 1000));
}

TEST(PasswordRecordFormat, MalformedRecordsNeverVerify) {
    // A fixed salt and 10 iterations keep the good record the same in each run. Split at '$' it
    // gives scheme, count, salt and hash, and the bad records below reuse parts 2 and 3.
    const QString good = PasswordRecord::make("pw", QByteArray("0123456789abcdef"), 10);
    const QStringList parts = good.split('$');
    // After the empty and the plain text, the entries spoil one thing of the good record at a
    // time: scheme, a missing field, a count of zero, below zero or far too large, a salt that is
    // not hex, a short hash, an extra field.
    const QString bad[] = {
        QString(),
        QStringLiteral("pw"),
        QStringLiteral("sha1$10$") + parts[2] + '$' + parts[3],
        QStringLiteral("pbkdf2-sha256$10$") + parts[2],
        QStringLiteral("pbkdf2-sha256$0$") + parts[2] + '$' + parts[3],
        QStringLiteral("pbkdf2-sha256$-5$") + parts[2] + '$' + parts[3],
        QStringLiteral("pbkdf2-sha256$99999999$") + parts[2] + '$' + parts[3],
        QStringLiteral("pbkdf2-sha256$10$zz$") + parts[3],
        QStringLiteral("pbkdf2-sha256$10$") + parts[2] + "$abc",
        good + "$00",
    };
    // If the good record itself failed, the refusals below would prove nothing, so the test stops
    // here.
    ASSERT_TRUE(PasswordRecord::verify("pw", good));
    for (const QString& record : bad) EXPECT_FALSE(PasswordRecord::verify("pw", record)) << record.toStdString();
}

TEST(PasswordRecordFormat, UpperCaseHexIsAccepted) {
    // The salt bytes ab and cd put letters into the hex text; digits alone would not change in
    // upper case.
    const QString record = PasswordRecord::make("pw", QByteArray("\x01\xab\xcd", 3), 5);
    // toUpper() changes the scheme name as well, so it is put back and the hex digits are the
    // difference under test.
    EXPECT_TRUE(PasswordRecord::verify("pw", record.toUpper().replace("PBKDF2-SHA256", "pbkdf2-sha256")));
}

TEST(PasswordRecordFormat, VerifiesRecordsTheDemoWrites) {
    // The record comes from the demo's own writer, so this fails as soon as the two sides disagree
    // on format or derivation.
    const std::string record = demo::PasswordHash::make("demo1234", "fixed-salt-16byt", 2000);
    EXPECT_TRUE(PasswordRecord::verify("demo1234", QString::fromStdString(record)));
    EXPECT_FALSE(PasswordRecord::verify("demo1235", QString::fromStdString(record)));
}

TEST(ConstantTimeEquals, ComparesWholeContent) {
    const QByteArray a("\x10\x20\x30\x40", 4);
    EXPECT_TRUE(PasswordRecord::constantTimeEquals(a, a));
    // The unequal cases differ in the first byte, in the last byte and in length, so a comparison
    // that skips either end or ignores the size is noticed.
    EXPECT_FALSE(PasswordRecord::constantTimeEquals(a, QByteArray("\x11\x20\x30\x40", 4)));
    EXPECT_FALSE(PasswordRecord::constantTimeEquals(a, QByteArray("\x10\x20\x30\x41", 4)));
    EXPECT_FALSE(PasswordRecord::constantTimeEquals(a, a.left(3)));
    EXPECT_TRUE(PasswordRecord::constantTimeEquals(QByteArray(), QByteArray()));
}

}  // namespace
