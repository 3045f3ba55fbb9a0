#pragma once
// The statement shapes of the corpus by id, to compare what a form sends with them.
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

inline QString CorpusStatement(const QString& id) {
    static const QHash<QString, QString> entries = [] {
        QHash<QString, QString> out;
        QFile file(QStringLiteral(REPORTS_CORPUS));
        if (!file.open(QIODevice::ReadOnly)) return out;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].startsWith(u"-- @@ ")) out.insert(lines[i].mid(6).section(u' ', 0, 0), lines[i + 1]);
        return out;
    }();
    return entries.value(id, QStringLiteral("<no corpus entry %1>").arg(id));
}
