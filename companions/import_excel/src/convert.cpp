// A cell as a field's value: numbers as text, thousands separators, serial dates, and the
// decimals a money column can hold.
#include "rawsheet.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace importexcel {

namespace {

QString shortNumber(double d) {
    if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

// Keeps messages short: a text over 40 characters is cut to its first 40 plus an ellipsis.
QString quoted(const QString& text) {
    return QStringLiteral("“%1”").arg(text.size() > 40 ? text.left(40) + QStringLiteral("…") : text);
}

// "1,234.50", "¥1 234.50", "（12.5）" are numbers a clerk types; "1,23" is not.
bool parseNumber(QString text, double* value) {
    text = text.trimmed();
    // Full-width digits and signs from Chinese input methods.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            c = QChar(u'0' + (u - 0xFF10));
        else if (u == 0xFF0E)
            c = u'.';
        else if (u == 0xFF0C)
            c = u',';
        else if (u == 0xFF0D)
            c = u'-';
    }
    // Currency signs and spaces go before the patterns are tried, since neither pattern allows
    // them: "¥1 234.50" becomes "1234.50".
    for (const QChar sign : {u'¥', u'￥', u'$'}) text.remove(sign);
    text.remove(QLatin1Char(' '));
    text.remove(QChar(0x00A0));
    bool negative = false;
    // Accounting style: a number in brackets is negative, so "（12.5）" is read as 12.5 and returned
    // as -12.5. Both brackets must be of the same width.
    if ((text.startsWith(u'(') && text.endsWith(u')')) || (text.startsWith(u'（') && text.endsWith(u'）'))) {
        negative = true;
        text = text.mid(1, text.size() - 2);
    }
    // Commas are accepted only as complete groups of three. "1,234.50" matches here and loses its
    // comma; "1,23" fails this pattern and also the plain one, which has no comma at all.
    static const QRegularExpression grouped(QStringLiteral("^[+-]?\\d{1,3}(,\\d{3})+(\\.\\d+)?$"));
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (grouped.match(text).hasMatch())
        text.remove(QLatin1Char(','));
    else if (!plain.match(text).hasMatch())
        return false;
    bool ok = false;
    // The C locale keeps the point as decimal separator whatever the user's system settings are.
    const double d = QLocale::c().toDouble(text, &ok);
    // A text such as "1e999" fits the plain pattern but is too large for a double, so it is
    // refused here.
    if (!ok || !std::isfinite(d)) return false;
    *value = negative ? -d : d;
    return true;
}

// Tries the formats in order and returns the first valid result, or an invalid QDateTime if none
// fits. "2024-3-5" fails the formats with a time, then matches yyyy-M-d and gets midnight;
// "2024-2-30" matches none because the day does not exist.
QDateTime parseDateText(const QString& text) {
    const QString t = text.trimmed();
    static const QStringList formats{QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                     QStringLiteral("yyyy-MM-dd H:mm:ss"),
                                     QStringLiteral("yyyy-MM-dd HH:mm"),
                                     QStringLiteral("yyyy-M-d H:mm:ss"),
                                     QStringLiteral("yyyy-M-d H:mm"),
                                     QStringLiteral("yyyy-M-d"),
                                     QStringLiteral("yyyy/M/d H:mm:ss"),
                                     QStringLiteral("yyyy/M/d H:mm"),
                                     QStringLiteral("yyyy/M/d"),
                                     QStringLiteral("yyyy.M.d"),
                                     QStringLiteral("yyyy年M月d日 H:mm:ss"),
                                     QStringLiteral("yyyy年M月d日"),
                                     QStringLiteral("yyyyMMdd")};
    for (const QString& f : formats) {
        const QDateTime dt = QDateTime::fromString(t, f);
        if (dt.isValid()) return dt;
    }
    return {};
}

}  // namespace

// Returns true with a null *out when there is nothing to set, and appendRows then leaves the field
// alone. Returns false with *reason filled in when the cell cannot be held by the field.
bool convertCell(const QVariant& cell, const TargetField& target, bool date1904, QVariant* out, QString* reason) {
    *out = QVariant();
    if (cell.isNull()) return true;
    const bool isText = cell.typeId() == QMetaType::QString;
    const QString text = isText ? cell.toString() : QString();
    // Blanks alone count as an empty cell for numbers and dates, while a text field keeps them.
    if (isText && text.trimmed().isEmpty() && target.type != remote::FieldType::String) return true;

    switch (target.type) {
    case remote::FieldType::String:
        if (cell.typeId() == QMetaType::Double)
            *out = shortNumber(cell.toDouble());
        else if (cell.typeId() == QMetaType::QDateTime) {
            // A time of exactly midnight is taken as a date without a time, so only the day is
            // written.
            const QDateTime dt = cell.toDateTime();
            *out = dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                            : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        } else
            *out = text;  // verbatim: quotes and comment markers included
        return true;

    case remote::FieldType::Integer:
    case remote::FieldType::Float: {
        double d = 0;
        if (cell.typeId() == QMetaType::Double)
            d = cell.toDouble();
        else if (cell.typeId() == QMetaType::QDateTime) {
            *reason = QStringLiteral("%1是日期，不是数字")
                          .arg(quoted(cell.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            return false;
        } else if (!parseNumber(text, &d)) {
            *reason = QStringLiteral("%1不是数字").arg(quoted(text.trimmed()));
            return false;
        }
        // Whole values only: 3.0 passes as 3 and 2.5 is refused. The 9e15 bound lies below 2^53,
        // up to which a double holds every whole number exactly, so the cast to qint64 loses
        // nothing.
        if (target.type == remote::FieldType::Integer) {
            if (d != std::floor(d) || std::fabs(d) > 9e15) {
                *reason = QStringLiteral("%1不是整数").arg(quoted(isText ? text.trimmed() : shortNumber(d)));
                return false;
            }
            *out = qint64(d);
            return true;
        }
        // A negative decimals means no limit, and the value passes unrounded.
        if (target.decimals >= 0) {
            // Binary noise (0.1 + 0.2) is rounded away; a real third decimal is refused, not cut.
            const double scale = std::pow(10.0, target.decimals);
            // With decimals 2, 0.30000000000000004 rounds to 0.3, a difference far below the
            // tolerance, and is stored as 0.3. 1.235 is about 0.005 away from its rounded value
            // and is refused.
            const double rounded = std::round(d * scale) / scale;
            if (std::fabs(d - rounded) > 1e-9 * std::max(1.0, std::fabs(d))) {
                *reason = QStringLiteral("%1的小数超过%2位")
                              .arg(quoted(isText ? text.trimmed() : shortNumber(d)))
                              .arg(target.decimals);
                return false;
            }
            d = rounded;
        }
        *out = d;
        return true;
    }

    case remote::FieldType::DateTime: {
        if (cell.typeId() == QMetaType::QDateTime) {
            *out = cell.toDateTime();
            return true;
        }
        // A bare number is taken as a spreadsheet day serial. The same serial means a different
        // day in a workbook using the 1904 date system, hence the flag.
        if (cell.typeId() == QMetaType::Double) {
            bool ok = false;
            const QDateTime dt = serialToDateTime(cell.toDouble(), date1904, &ok);
            if (!ok) {
                *reason = QStringLiteral("%1不是日期").arg(quoted(shortNumber(cell.toDouble())));
                return false;
            }
            *out = dt;
            return true;
        }
        const QDateTime dt = parseDateText(text);
        if (!dt.isValid()) {
            *reason = QStringLiteral("%1不是日期（应为“年-月-日 时:分:秒”）").arg(quoted(text.trimmed()));
            return false;
        }
        *out = dt;
        return true;
    }
    }
    // A type without a case ends here with *out still null, which the caller treats as nothing to
    // set.
    return true;
}

}  // namespace importexcel
