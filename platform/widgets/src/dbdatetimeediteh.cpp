/*
 * A date and time box bound to a field, its format given in the platform's letters and translated
 * for Qt. A change of the date-time, by the user or by code, goes to the field of an active link;
 * readField works the other way and raises m_loading so that a value just read is not written
 * back. A refused write reads the field again.
 */
#include <platform/dbdatetimeediteh.h>

#include <QLineEdit>

namespace platform {

DBDateTimeEditEh::DBDateTimeEditEh(QWidget* parent) : QDateTimeEdit(parent), m_link(new FieldLink(this)) {
    setDisplayFormat(toQtFormat(m_editFormat));
    setCalendarPopup(true);
    setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    connect(m_link, &FieldLink::valueChanged, this, [this] { readField(); });
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& v) {
        if (m_loading || !m_link->isActive()) return;
        if (!m_link->writeValue(v)) readField();
    });
}

// Works on runs of one letter, ignoring case. "yyyy-mm-dd hh:nn:ss" becomes "yyyy-MM-dd HH:mm:ss":
// the "mm" there comes before any "h", so it is the month.
QString DBDateTimeEditEh::toQtFormat(const QString& platformFormat) {
    // Minutes are "nn"; "mm" after an hour also reads as minutes.
    QString out;
    const QString f = platformFormat;
    bool afterHour = false;
    for (int i = 0; i < f.size();) {
        const QChar c = f[i].toLower();
        int n = 1;
        while (i + n < f.size() && f[i + n].toLower() == c) ++n;
        switch (c.unicode()) {
        case 'y':
            out += QString(n, QLatin1Char('y'));
            break;
        case 'd':
            out += QString(n, QLatin1Char('d'));
            break;
        case 'h':
            out += QString(n, QLatin1Char('H'));
            afterHour = true;
            break;
        case 'n':
            out += QString(n, QLatin1Char('m'));
            break;
        case 's':
            out += QString(n, QLatin1Char('s'));
            break;
        case 'm':
            out += QString(n, afterHour ? QLatin1Char('m') : QLatin1Char('M'));
            break;
        default:
            // Copied from the original string, so the case of other characters survives.
            out += f.mid(i, n);
            break;
        }
        i += n;
    }
    return out;
}

void DBDateTimeEditEh::setEditFormat(const QString& platformFormat) {
    m_editFormat = platformFormat;
    setDisplayFormat(toQtFormat(platformFormat));
}

QString DBDateTimeEditEh::text() const {
    return dateTime().toString(displayFormat());
}

bool DBDateTimeEditEh::setText(const QString& t) {
    const QString s = t.trimmed();
    // The tries start with the box's own format, and the first valid result wins; a date alone
    // gets midnight. Text that fits none returns false and leaves the box as it was.
    QDateTime v = QDateTime::fromString(s, displayFormat());
    if (!v.isValid()) v = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!v.isValid()) {
        const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid()) v = QDateTime(d, QTime(0, 0));
    }
    if (!v.isValid()) {
        const QTime tm = QTime::fromString(s, displayFormat());
        if (tm.isValid()) v = QDateTime(date(), tm);
    }
    if (!v.isValid()) return false;
    setDateTime(v);
    return true;
}

void DBDateTimeEditEh::setValue(const QDateTime& v) {
    setDateTime(v);
}

void DBDateTimeEditEh::readField() {
    if (!m_link->hasDataSource()) return;
    const QVariant v = m_link->fieldValue();
    QDateTime dt = v.toDateTime();
    if (!dt.isValid() && v.typeId() == QMetaType::QString)
        dt = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A null field ends here, and the date already shown stays.
    if (!dt.isValid()) return;
    m_loading = true;
    setDateTime(dt);
    m_loading = false;
}

}  // namespace platform
