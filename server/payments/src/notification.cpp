#include "bpay/notification.h"

#include <QMessageAuthenticationCode>
#include <QUrl>
#include <algorithm>
#include <openssl/crypto.h>

namespace bpay {

QString kindName(OrderKind kind) {
    switch (kind) {
    case OrderKind::Wallet:
        return QStringLiteral("wallet");
    case OrderKind::Bank:
        return QStringLiteral("bank");
    case OrderKind::Goods:
        return QStringLiteral("goods");
    }
    return {};
}

std::optional<OrderKind> kindFromName(const QString& name) {
    for (OrderKind k : {OrderKind::Wallet, OrderKind::Bank, OrderKind::Goods})
        if (kindName(k) == name) return k;
    return std::nullopt;
}

QByteArray canonicalText(const QList<QPair<QString, QString>>& fields) {
    QList<QPair<QString, QString>> sorted;
    for (const auto& f : fields)
        if (f.first != QLatin1String("sign")) sorted.append(f);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray text;
    for (const auto& f : sorted) {
        if (!text.isEmpty()) text += '\n';
        text += f.first.toUtf8() + '=' + f.second.toUtf8();
    }
    return text;
}

QByteArray signature(const QByteArray& secret, const QByteArray& text) {
    return QMessageAuthenticationCode::hash(text, secret, QCryptographicHash::Sha256).toHex();
}

bool signatureMatches(const QByteArray& secret, const QByteArray& text, const QByteArray& hexSignature) {
    const QByteArray expected = signature(secret, text);
    const QByteArray given = hexSignature.toLower();
    // The length of a signature is public; only its bytes must not leak through timing.
    if (given.size() != expected.size()) return false;
    return CRYPTO_memcmp(expected.constData(), given.constData(), size_t(expected.size())) == 0;
}

namespace {

QByteArray formPair(const QString& name, const QString& value) {
    return QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
}

QList<QPair<QString, QString>> fieldsOf(const Notification& n) {
    return {{QStringLiteral("kind"), kindName(n.kind)},
            {QStringLiteral("order"), n.order},
            {QStringLiteral("amount"), n.amount},
            {QStringLiteral("pay_id"), n.payId},
            {QStringLiteral("paid_at"), n.paidAt}};
}

}  // namespace

QByteArray encodeSigned(const Notification& n, const QByteArray& secret) {
    const auto fields = fieldsOf(n);
    QByteArray body;
    for (const auto& f : fields) body += formPair(f.first, f.second) + '&';
    body += "sign=" + signature(secret, canonicalText(fields));
    return body;
}

std::optional<QList<QPair<QString, QString>>> decodeForm(const QByteArray& body) {
    QList<QPair<QString, QString>> fields;
    for (const QByteArray& part : body.split('&')) {
        if (part.isEmpty()) continue;
        const qsizetype eq = part.indexOf('=');
        if (eq <= 0) return std::nullopt;
        auto decode = [](QByteArray b) { return QUrl::fromPercentEncoding(b.replace('+', ' ')); };
        const QString name = decode(part.left(eq));
        for (const auto& f : fields)
            if (f.first == name) return std::nullopt;
        fields.append({name, decode(part.mid(eq + 1))});
    }
    return fields;
}

std::optional<qint64> moneyFromText(const QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    if (whole.isEmpty() || whole.size() > 12 || fraction.size() > 6 || (dot >= 0 && fraction.isEmpty()))
        return std::nullopt;
    auto digits = [](const QString& s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    };
    if (!digits(whole) || !digits(fraction)) return std::nullopt;
    const QString padded = fraction + QString(6 - fraction.size(), QLatin1Char('0'));
    return whole.toLongLong() * 1000000 + padded.toLongLong();
}

QString secretProblem(const QByteArray& secret) {
    if (secret.isEmpty()) return QStringLiteral("没有设置支付通知密钥 (payment notification secret is not set)");
    if (secret.size() < 16)
        return QStringLiteral("支付通知密钥至少16个字节 (payment notification secret must be at least 16 bytes)");
    return {};
}

}  // namespace bpay
