#pragma once
// The notification a payment provider sends when an order is paid: a form-encoded body whose
// fields are signed with HMAC-SHA256 under a secret the provider and the server share.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace bpay {

// Which recharge path wrote the order.
enum class OrderKind {
    Wallet,  // online wallet: order = the short keys of TAB_TENPAY_GUID joined by ";"
    Bank,    // bank card: order = the GUID of TAB_UNIONPAY_TRADE and its detail
    Goods,   // goods payment: order = the GUID of the staging row in TAB_BALANCE_DETAIL1
};

struct Notification {
    OrderKind kind = OrderKind::Wallet;
    QString order;
    QString amount;  // decimal text as charged, e.g. "100" or "12.5"
    QString payId;   // the provider's own payment number
    QString paidAt;  // 'YYYY-MM-DD HH:MM:SS' at the provider
};

QString kindName(OrderKind kind);
std::optional<OrderKind> kindFromName(const QString& name);

// The text the signature covers: every field but "sign", sorted by name, "name=value" lines
// joined by "\n" (values as UTF-8, decoded).
QByteArray canonicalText(const QList<QPair<QString, QString>>& fields);

// Lower-case hex of HMAC-SHA256(secret, text).
QByteArray signature(const QByteArray& secret, const QByteArray& text);

// Compares in time independent of where the texts differ.
bool signatureMatches(const QByteArray& secret, const QByteArray& text, const QByteArray& hexSignature);

// The form body a provider posts: the fields and their "sign".
QByteArray encodeSigned(const Notification& n, const QByteArray& secret);

// A form body split into its fields; nullopt when a name repeats or a pair has no "=".
std::optional<QList<QPair<QString, QString>>> decodeForm(const QByteArray& body);

// Money as whole millionths from strict decimal text ("12", "12.50"); nullopt for anything
// else (signs, exponents, more than six decimals, empty).
std::optional<qint64> moneyFromText(const QString& text);

// A secret a deployment may use: at least 16 bytes. The reason it may not, in the clerk's
// language, or empty.
QString secretProblem(const QByteArray& secret);

}  // namespace bpay
