#include "bauth/passwordrecord.h"

#include "sha256.h"

#include <QRandomGenerator>
#include <QStringList>

namespace bauth {

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");

// HMAC-SHA256 with both padded-key states absorbed once; each message then costs one
// compression inside and one outside for the short messages PBKDF2 feeds it.
class Hmac {
public:
    explicit Hmac(const QByteArray& key)
    {
        std::array<std::uint8_t, Sha256::kBlockSize> block{};
        if (std::size_t(key.size()) > Sha256::kBlockSize) {
            Sha256 h;
            h.update(reinterpret_cast<const std::uint8_t*>(key.constData()), std::size_t(key.size()));
            const Sha256::Digest d = h.finish();
            std::copy(d.begin(), d.end(), block.begin());
        } else {
            std::copy(key.begin(), key.end(), block.begin());
        }
        std::array<std::uint8_t, Sha256::kBlockSize> pad;
        for (std::size_t i = 0; i < pad.size(); ++i)
            pad[i] = block[i] ^ 0x36;
        m_inner.update(pad.data(), pad.size());
        for (std::size_t i = 0; i < pad.size(); ++i)
            pad[i] = block[i] ^ 0x5c;
        m_outer.update(pad.data(), pad.size());
    }

    Sha256::Digest mac(const std::uint8_t* data, std::size_t size) const
    {
        Sha256 in = m_inner;
        in.update(data, size);
        const Sha256::Digest inner = in.finish();
        Sha256 out = m_outer;
        out.update(inner.data(), inner.size());
        return out.finish();
    }

private:
    Sha256 m_inner;
    Sha256 m_outer;
};

bool isHex(const QString& text)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

bool PasswordRecord::parse(const QString& text, PasswordRecord* out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    const QString& iterText = parts.at(1);
    if (iterText.isEmpty() || iterText.size() > 9)
        return false;
    for (QChar c : iterText)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    const int iterations = iterText.toInt();
    if (iterations < 1 || iterations > kMaxIterations || !isHex(parts.at(2)) || !isHex(parts.at(3)))
        return false;
    out->iterations = iterations;
    out->salt = QByteArray::fromHex(parts.at(2).toLatin1());
    out->hash = QByteArray::fromHex(parts.at(3).toLatin1());
    return true;
}

QString PasswordRecord::make(const QByteArray& password, const QByteArray& salt, int iterations)
{
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toHex()) + QLatin1Char('$')
           + QString::fromLatin1(pbkdf2Sha256(password, salt, iterations, 32).toHex());
}

QString PasswordRecord::make(const QByteArray& password, int iterations)
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    for (char& c : salt)
        c = char(random->bounded(256));
    return make(password, salt, iterations);
}

bool PasswordRecord::verify(const QByteArray& password, const QString& record)
{
    PasswordRecord parsed;
    if (!parse(record, &parsed))
        return false;
    const QByteArray actual = pbkdf2Sha256(password, parsed.salt, parsed.iterations, int(parsed.hash.size()));
    return constantTimeEquals(actual, parsed.hash);
}

QByteArray PasswordRecord::hmacSha256(const QByteArray& key, const QByteArray& message)
{
    const Sha256::Digest d =
        Hmac(key).mac(reinterpret_cast<const std::uint8_t*>(message.constData()), std::size_t(message.size()));
    return QByteArray(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
}

QByteArray PasswordRecord::pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length)
{
    QByteArray out;
    if (iterations < 1 || length < 1)
        return out;
    const Hmac hmac(password);
    for (std::uint32_t block = 1; out.size() < length; ++block) {
        QByteArray first = salt;
        first.append(char(block >> 24)).append(char(block >> 16)).append(char(block >> 8)).append(char(block));
        Sha256::Digest u = hmac.mac(reinterpret_cast<const std::uint8_t*>(first.constData()), std::size_t(first.size()));
        Sha256::Digest t = u;
        for (int i = 1; i < iterations; ++i) {
            u = hmac.mac(u.data(), u.size());
            for (std::size_t j = 0; j < t.size(); ++j)
                t[j] ^= u[j];
        }
        out.append(reinterpret_cast<const char*>(t.data()), qsizetype(t.size()));
    }
    out.truncate(length);
    return out;
}

bool PasswordRecord::constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Volatile keeps the compiler from ending the loop at the first difference.
    volatile unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace bauth
