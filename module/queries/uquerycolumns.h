#pragma once
// The grid columns the query forms build alike: read-only, titled in Chinese, money formatted,
// with a label and sum in the footers.
#include <platform/dbgrideh.h>

#include <QString>

namespace querycolumns {

inline const QString Money = QStringLiteral("#,##0.00");
// Details up to this time live on the account server, read-only.
inline const QString OldDetailsEnd = QStringLiteral("2014-05-31 23:59:59");

inline platform::DBGridColumn col(const char* field, const char* title = "", int width = 80) {
    return platform::DBGridColumn(QString::fromLatin1(field), QString::fromUtf8(title), width).readOnlyColumn();
}
inline platform::DBGridColumn summed(platform::DBGridColumn c, const char* label, const QString& format = QString()) {
    return c.withFooters(
        {platform::DBGridFooter::staticText(QString::fromUtf8(label)), platform::DBGridFooter::sum(format)});
}

}  // namespace querycolumns
