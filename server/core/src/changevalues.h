#pragma once
// How a change log's values reach a table, the same for either database: a quoted column name,
// '' taken as NULL, and dates in the one text form the columns hold (refused with the column's
// name when they are not dates).

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <string>

#include "bstore/columnrules.h"
#include "remote/remoteserver.h"

namespace bsrv::changevalues {

inline QString quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(QLatin1Char('"'), QLatin1StringView("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

inline bool isEmpty(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return true;
    return v.typeId() == QMetaType::QString && v.toString().isEmpty();  // '' is NULL
}

inline QString dateText(const QVariant& v, const QString& column) {
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1StringView(" 00:00:00");
    const QString s = v.toString().trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1StringView(format));
        if (dt.isValid()) return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) return d.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1StringView(" 00:00:00");
    throw remote::RemoteError(bstore::rules::notADate(column.toStdString()));
}

}  // namespace bsrv::changevalues
