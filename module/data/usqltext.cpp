#include "usqltext.h"

#include <charconv>
#include <cmath>

QString QuoteSql(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return quoted;
}

QString SqlMoney(double amount) {
    if (amount == 0 || !std::isfinite(amount)) return QStringLiteral("0");
    // Fixed notation of the shortest round-trip digits; a double needs at most ~330 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, amount, std::chars_format::fixed);
    if (result.ec != std::errc()) return QString::number(amount, 'f', 2);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

SqlText& SqlText::add(QStringView piece) {
    m_text += piece;
    return *this;
}

SqlText& SqlText::addIf(bool condition, QStringView piece) {
    if (condition) m_text += piece;
    return *this;
}

SqlText& SqlText::when(bool condition, const std::function<void(SqlText&)>& steps) {
    if (condition) steps(*this);
    return *this;
}

SqlText& SqlText::text(const QString& value) {
    m_text += u'\'';
    m_text += QuoteSql(value);
    m_text += u'\'';
    return *this;
}

SqlText& SqlText::inQuotes(const QString& value) {
    m_text += QuoteSql(value);
    return *this;
}

SqlText& SqlText::textList(const QStringList& values) {
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) m_text += u',';
        text(values[i]);
    }
    return *this;
}

SqlText& SqlText::money(double amount) {
    m_text += SqlMoney(amount);
    return *this;
}

SqlText& SqlText::integer(qint64 value) {
    m_text += QString::number(value);
    return *this;
}

SqlText& SqlText::date(const QString& dateText) {
    m_text += u"to_date(";
    text(dateText);
    m_text += u",'yyyy-mm-dd hh24:mi:ss')";
    return *this;
}
