#pragma once
// Display formats as forms write them: numbers "#,##0.00", "0.00", "0.##", "#,##0;-#,##0"
// and date-times "yyyy-mm-dd hh:nn:ss" (mm after hh means minutes, as the platform read it).

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <platform/dataset_export.h>
#include <remote/remoteserver.h>

namespace platform {

class BALANCE_DATASET_EXPORT DisplayFormat {
public:
    static QString formatNumber(double value, const QString& format);
    static QString formatDateTime(const QDateTime& value, const QString& format);
    // NULL gives "". An empty format gives the plain text of the value.
    static QString format(const QVariant& value, FieldType type, const QString& format);
};

}  // namespace platform
