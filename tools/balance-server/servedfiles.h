#pragma once
// The database files a server serves: the main one and those of [databases], each once.
// Throws std::runtime_error, naming the file and the remedy, unless every one is a settlement
// database of this build's schema version (an older one: balance-db upgrade).

#include <QMap>
#include <QString>
#include <QStringList>

QStringList checkedDatabaseFiles(const QString& mainDatabase, const QMap<int, QString>& numbered);
