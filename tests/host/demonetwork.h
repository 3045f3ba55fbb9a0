#pragma once
// The small demo network the host tests log in to: 40 sites, two days, password demo1234.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

struct DemoLogin {
    QString kind;
    QString site;
    QString code;
};

// Builds the database at `path` with balance-db demo and returns its logins (empty on failure,
// which is also reported).
inline QList<DemoLogin> MakeDemoNetwork(const QString& path) {
    QProcess db;
    db.start(BALANCE_DB_PATH, {"demo", path, "--sites", "40", "--days", "2", "--password", "demo1234"});
    if (!db.waitForFinished(120000) || db.exitCode() != 0) {
        ADD_FAILURE() << "balance-db demo failed: " << db.readAllStandardError().toStdString();
        return {};
    }
    // "kind <tab> site <tab> code <tab> name <tab> user type" per login.
    QList<DemoLogin> logins;
    for (const QString& line : QString::fromUtf8(db.readAllStandardOutput()).split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() >= 3) logins.append({f[0], f[1], f[2]});
    }
    return logins;
}
