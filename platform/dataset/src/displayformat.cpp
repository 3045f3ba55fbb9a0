/*
 * Turns field values into display text by a pattern. format() picks the route by field type.
 * Numbers are split into sections for positive, negative and zero values, and the chosen section
 * is laid out from the absolute value, so the sign is decided in formatNumber(). Dates are read
 * letter run by letter run, and the meaning of "m" depends on what came before it.
 */
#include <platform/displayformat.h>

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace platform {

namespace {

// Splits "pos;neg;zero" outside quoted literals.
QStringList sections(const QString& format) {
    // Quote marks stay in the result because applySection() still needs them to recognise
    // literals. The pattern 0;"a;b" gives two sections, 0 and "a;b". The list has at least one
    // entry, even for an empty format, so secs[0] is valid.
    QStringList out;
    QString cur;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            cur += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            cur += c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// Ignores the sign of value; the caller adds it. With "#,##0.00", 1234.5 becomes the digits
// 1234.50, grouping puts a comma where three digits remain, and the result is 1,234.50.
QString applySection(double value, const QString& sec) {
    // Layout: literal prefix, the number pattern (0 # , .), literal suffix.
    QString prefix, suffix;
    int intZeros = 0, decZeros = 0, decHashes = 0;
    bool grouping = false, inNumber = false, afterNumber = false, decimal = false, hasDigits = false;
    QChar quote;
    for (const QChar c : sec) {
        QString& lit = (inNumber || afterNumber) ? suffix : prefix;
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                lit += c;
            continue;
        }
        // A quote ends the number pattern, so everything after it belongs to the suffix.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            if (inNumber) {
                inNumber = false;
                afterNumber = true;
            }
            quote = c;
            continue;
        }
        const bool numChar =
            c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char(',') || c == QLatin1Char('.');
        // Only the first run of pattern characters is the number; later ones are literal, so "0-0"
        // shows 5 as 5-0.
        if (numChar && !afterNumber) {
            inNumber = true;
            if (c == QLatin1Char('.')) {
                decimal = true;
            } else if (c == QLatin1Char(',')) {
                if (!decimal) grouping = true;
            } else {
                hasDigits = true;
                if (decimal)
                    (c == QLatin1Char('0') ? decZeros : decHashes)++;
                else if (c == QLatin1Char('0'))
                    ++intZeros;
            }
            continue;
        }
        if (inNumber) {
            inNumber = false;
            afterNumber = true;
        }
        (afterNumber ? suffix : prefix) += c;
    }
    // A section without 0 or # is pure literal text and the value does not appear.
    if (!hasDigits) return prefix + suffix;
    const int maxDec = decZeros + decHashes;
    // Rounds to the most decimals allowed, then drops trailing zeros down to the required ones.
    // With "0.0##", 2.5 becomes 2.500 and ends as 2.5.
    QString digits = QString::number(std::fabs(value), 'f', maxDec);
    QString intPart = digits, decPart;
    const qsizetype dot = digits.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        intPart = digits.left(dot);
        decPart = digits.mid(dot + 1);
    }
    while (decPart.size() > decZeros && decPart.endsWith(QLatin1Char('0'))) decPart.chop(1);
    // A lone zero before the point shows only if the pattern asks for it: 0.5 gives .5 with "#.0"
    // and 0.5 with "0.0".
    if (intPart == QLatin1String("0") && intZeros == 0) intPart.clear();
    while (intPart.size() < intZeros) intPart.prepend(QLatin1Char('0'));
    // Runs after zero padding, so padded zeros are grouped too: 5 with "0,000" gives 0,005.
    if (grouping && intPart.size() > 3) {
        QString g;
        const qsizetype n = intPart.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) g += QLatin1Char(',');
            g += intPart[i];
        }
        intPart = g;
    }
    QString number = intPart;
    if (!decPart.isEmpty()) number += QLatin1Char('.') + decPart;
    return prefix + number + suffix;
}

// Tells whether the rounded text still shows a nonzero digit. Text with no digits counts as zero
// as well.
bool isZeroText(const QString& s) {
    for (const QChar c : s)
        if (c.isDigit() && c != QLatin1Char('0')) return false;
    return true;
}

}  // namespace

QString DisplayFormat::formatNumber(double value, const QString& format) {
    if (format.isEmpty()) return QString::number(value, 'g', 15);
    const QStringList secs = sections(format);
    // A negative section carries its own sign marks: -5 with "0;(0)" gives (5), with no minus
    // added.
    if (value < 0 && secs.size() >= 2 && !secs[1].isEmpty()) return applySection(value, secs[1]);
    QString text = applySection(value, secs[0]);
    if (value == 0 && secs.size() >= 3 && !secs[2].isEmpty()) return applySection(value, secs[2]);
    // The minus goes before the literal prefix, so -5 with "$0" gives -$5. A value that rounds
    // away, such as -0.004 with "0.00", shows 0.00 and not -0.00.
    if (value < 0 && !isZeroText(text)) text.prepend(QLatin1Char('-'));
    return text;
}

QString DisplayFormat::formatDateTime(const QDateTime& dt, const QString& format) {
    if (!dt.isValid()) return QString();
    if (format.isEmpty())
        return dt.toString(dt.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDate date = dt.date();
    const QTime time = dt.time();
    QString out;
    const QString f = format;
    const qsizetype n = f.size();
    // True after an hour until another date or time letter follows. Separators and quoted text
    // leave it alone, so in "hh:mm" the mm means minutes, while in "yyyy-mm-dd" it means the
    // month.
    bool lastWasHour = false;
    auto run = [&](qsizetype i, QChar c) {
        qsizetype j = i;
        while (j < n && f[j].toLower() == c) ++j;
        return j - i;
    };
    auto pad = [](int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); };
    for (qsizetype i = 0; i < n;) {
        const QChar c = f[i].toLower();
        if (f[i] == QLatin1Char('"') || f[i] == QLatin1Char('\'')) {
            const qsizetype end = f.indexOf(f[i], i + 1);
            // An unclosed quote takes the rest of the format as literal text; i then passes n and
            // the loop ends.
            const qsizetype stop = end < 0 ? n : end;
            out += f.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const qsizetype len = run(i, c);
        if (c == QLatin1Char('y')) {
            // One or two letters give the year within the century, 2024 as 24; three or more give
            // four digits.
            out += len <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            lastWasHour = false;
        } else if (c == QLatin1Char('m')) {
            // Only one or two letters can mean minutes; "mmm" stays a month name even after an
            // hour.
            if (lastWasHour && len <= 2) {
                out += len == 2 ? pad(time.minute(), 2) : QString::number(time.minute());
            } else if (len >= 4) {
                out += QLocale().monthName(date.month());
            } else if (len == 3) {
                out += QLocale().monthName(date.month(), QLocale::ShortFormat);
            } else {
                out += len == 2 ? pad(date.month(), 2) : QString::number(date.month());
            }
            lastWasHour = false;
        } else if (c == QLatin1Char('d')) {
            if (len >= 4)
                out += QLocale().dayName(date.dayOfWeek());
            else if (len == 3)
                out += QLocale().dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += len == 2 ? pad(date.day(), 2) : QString::number(date.day());
            lastWasHour = false;
        } else if (c == QLatin1Char('h')) {
            out += len >= 2 ? pad(time.hour(), 2) : QString::number(time.hour());
            lastWasHour = true;
        } else if (c == QLatin1Char('n')) {
            out += len >= 2 ? pad(time.minute(), 2) : QString::number(time.minute());
            lastWasHour = false;
        } else if (c == QLatin1Char('s')) {
            out += len >= 2 ? pad(time.second(), 2) : QString::number(time.second());
            lastWasHour = false;
        } else if (c == QLatin1Char('z')) {
            out += len >= 3 ? pad(time.msec(), 3) : QString::number(time.msec());
            lastWasHour = false;
        } else {
            out += f.mid(i, len);  // separators and other literal text; keeps lastWasHour
        }
        i += len;
    }
    return out;
}

QString DisplayFormat::format(const QVariant& value, FieldType type, const QString& format) {
    // Tested before the conversions below, which would turn NULL into 0.
    if (value.isNull()) return QString();
    switch (type) {
    case FieldType::Integer:
    case FieldType::Float:
        // Without a format an integer skips double and keeps all its digits; with one it goes
        // through double, which is exact for every integer only up to 2^53.
        if (format.isEmpty())
            return type == FieldType::Integer ? QString::number(value.toLongLong())
                                              : QString::number(value.toDouble(), 'g', 15);
        return formatNumber(value.toDouble(), format);
    case FieldType::DateTime:
        return formatDateTime(value.toDateTime(), format);
    case FieldType::String:
        return value.toString();
    }
    return value.toString();
}

}  // namespace platform
