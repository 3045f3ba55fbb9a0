/*
 * Turns a password into a text record of scheme, iteration count, hex salt and hex hash joined by
 * '$', and checks passwords against such records. verify derives the hash again with the salt,
 * count and length found in the record, so records made with other settings still work.
 * needsRewrite tells which ones fall short of the current settings. OpenSSL failures throw, while
 * an unreadable record just fails to match.
 */
#include "bauth/passwordrecord.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace bauth {

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");

bool isHex(const QString& text) {
    // Checked up front because QByteArray::fromHex silently skips characters that are not hex
    // digits and would yield a different salt or hash.
    if (text.isEmpty() || text.size() % 2 != 0) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}

const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

}  // namespace

bool PasswordRecord::parse(const QString& text, PasswordRecord* out) {
    const QStringList parts = text.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme) return false;
    const QString& iterText = parts.at(1);
    // Nine digits reach at most 999999999, which fits an int, so toInt cannot overflow.
    if (iterText.isEmpty() || iterText.size() > 9) return false;
    // isDigit also accepts digits of other scripts; the comparison with '9' leaves only ASCII
    // ones.
    for (QChar c : iterText)
        if (!c.isDigit() || c.unicode() > '9') return false;
    const int iterations = iterText.toInt();
    if (iterations < 1 || iterations > kMaxIterations || !isHex(parts.at(2)) || !isHex(parts.at(3))) return false;
    // Written only after every check has passed, so a failed parse leaves *out as it was.
    out->iterations = iterations;
    out->salt = QByteArray::fromHex(parts.at(2).toLatin1());
    out->hash = QByteArray::fromHex(parts.at(3).toLatin1());
    return true;
}

QString PasswordRecord::make(const QByteArray& password, const QByteArray& salt, int iterations) {
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$') +
           QString::fromLatin1(salt.toHex()) + QLatin1Char('$') +
           QString::fromLatin1(pbkdf2Sha256(password, salt, iterations, 32).toHex());
}

// Draws a new 16-byte salt each time, so equal passwords get different records. The buffer starts
// uninitialized, hence the throw unless RAND_bytes reports success.
QString PasswordRecord::make(const QByteArray& password, int iterations) {
    QByteArray salt(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        throw std::runtime_error("password record: no random salt from the system");
    return make(password, salt, iterations);
}

bool PasswordRecord::verify(const QByteArray& password, const QString& record) {
    PasswordRecord parsed;
    if (!parse(record, &parsed)) return false;
    const QByteArray actual = pbkdf2Sha256(password, parsed.salt, parsed.iterations, int(parsed.hash.size()));
    return constantTimeEquals(actual, parsed.hash);
}

// True also for a record that cannot be parsed. A record with more iterations than asked for is
// left alone, so lowering the setting does not weaken existing ones.
bool PasswordRecord::needsRewrite(const QString& record, int iterations) {
    PasswordRecord parsed;
    return !parse(record, &parsed) || parsed.iterations < iterations || parsed.salt.size() < 16 ||
           parsed.hash.size() < 32;
}

QByteArray PasswordRecord::hmacSha256(const QByteArray& key, const QByteArray& message) {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), bytes(message), size_t(message.size()),
              reinterpret_cast<unsigned char*>(out.data()), &length))
        throw std::runtime_error("password record: HMAC failed");
    out.truncate(int(length));
    return out;
}

QByteArray PasswordRecord::pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                                        int length) {
    // A count or length below one gives an empty result instead of an exception.
    if (iterations < 1 || length < 1) return {};
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(salt), int(salt.size()), iterations,
                          EVP_sha256(), length, reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("password record: PBKDF2 failed");
    return out;
}

bool PasswordRecord::constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    // Different lengths return early, which reveals only the length; for equal lengths the time
    // does not depend on where the bytes differ.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

}  // namespace bauth
