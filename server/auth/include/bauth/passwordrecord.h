#pragma once
// A stored login password: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" (PBKDF2-HMAC-SHA256,
// RFC 8018, computed by OpenSSL). The clear password is never stored; checking it costs the
// record's iterations. Records with fewer iterations than kDefaultIterations (those written before
// it was raised) still verify; the login rewrites them after the next right password.
#include <QByteArray>
#include <QString>
namespace bauth {
class PasswordRecord {
public:
    static constexpr int kDefaultIterations = 600000;
    // A record asking for more rounds than this is treated as damaged, not worked through.
    static constexpr int kMaxIterations = 5000000;
    // False (and the fields untouched) when the text is not a well-formed record.
    static bool parse(const QString& text, PasswordRecord* out);
    // A new record with a fresh random salt.
    static QString make(const QByteArray& password, int iterations = kDefaultIterations);
    static QString make(const QByteArray& password, const QByteArray& salt, int iterations);
    // True when the record was made from this password. Malformed records give false.
    static bool verify(const QByteArray& password, const QString& record);
    // Whether a record that verified should be written anew (fewer iterations than `iterations`).
    static bool needsRewrite(const QString& record, int iterations = kDefaultIterations);
    // The derived key of `length` bytes.
    static QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);
    static QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);
    // Equal length and content; the time taken depends only on the length, never on where
    // the first difference lies.
    static bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};
}  // namespace bauth
