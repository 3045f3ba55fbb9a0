/*
 * Lists the main file first, then the numbered ones by key, and checks schemas after duplicates
 * are dropped.
 */
#include "servedfiles.h"

#include "badmin/schemaversion.h"

QStringList checkedDatabaseFiles(const QString& mainDatabase, const QMap<int, QString>& numbered) {
    QStringList files{mainDatabase};
    for (const QString& f : numbered)
        if (!files.contains(f)) files << f;
    for (const QString& f : files) badmin::requireCurrentSchema(f.toStdString());
    return files;
}
