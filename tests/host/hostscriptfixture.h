/*
 * Suite setup creates one temporary folder and database and indexes the demo logins by kind; the
 * tests then share them through static members that are usable only until teardown. Nothing resets
 * the database between tests, so what one script stores is there for the next. Scripts go through
 * run, which expectFailure builds on, while sqlColumn reads the same database with the separate
 * database tool.
 */
#pragma once
// balance-host --script on the offscreen platform against a small demo network built by
// balance-db demo (one per test program run): scripts are written to files, run through the
// real program, and their exit code and output returned.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "demonetwork.h"

struct Login {
    QString site;
    QString code;
};

struct RunResult {
    // Stays -1 when the run does not finish in time; run sets -2 for a crash.
    int exitCode = -1;
    QString out;
    QString err;
};

class HostScriptFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        dbPath = dir->filePath("demo.db");
        // insert replaces an earlier entry, so of several logins of one kind the last one listed
        // is kept.
        for (const DemoLogin& login : MakeDemoNetwork(dbPath)) logins.insert(login.kind, Login{login.site, login.code});
        ASSERT_TRUE(logins.contains("网点"));
        ASSERT_TRUE(logins.contains("总部"));
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the folder with the database, scripts and
        // settings.
        delete dir;
        dir = nullptr;
    }

    RunResult run(const QString& script, const QStringList& extra = {}, bool offscreen = true,
                  const QMap<QString, QString>& environment = {}) {
        // The counter gives each run its own file, such as script3.txt, the name that error
        // messages then carry.
        const QString file = dir->filePath(QString("script%1.txt").arg(++scriptCount));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        f.close();
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir->filePath("config"));
        // The inherited display settings are dropped so the developer's session cannot affect the
        // result; the caller's environment is applied last and can put them back.
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
        host.setProcessEnvironment(env);
        QStringList args;
        if (offscreen)
            args << "-platform"
                 << "offscreen";
        args << "--connect"
             << "embedded:" + dbPath << "--script" << file << extra;
        host.start(hostPath, args);
        RunResult r;
        if (!host.waitForFinished(120000)) {
            // The second wait lets the killed process end before its QProcess is destroyed.
            host.kill();
            host.waitForFinished();
            r.err = "timed out";
            return r;
        }
        // exitCode means something only after a normal exit.
        r.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -2;
        r.out = QString::fromUtf8(host.readAllStandardOutput());
        r.err = QString::fromUtf8(host.readAllStandardError());
        return r;
    }

    static QString writeFile(const QString& name, const QString& text) {
        const QString path = dir->filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        // The file is flushed and closed when f goes out of scope here.
        return path;
    }

    // The first column of a query's rows, straight from the database.
    static QStringList sqlColumn(const QString& statement) {
        QProcess db;
        db.start(BALANCE_DB_PATH, {"sql", dbPath, statement});
        EXPECT_TRUE(db.waitForFinished(60000));
        EXPECT_EQ(db.exitCode(), 0) << db.readAllStandardError().toStdString();
        // Skipping empty parts drops the piece after the final newline: "n\n3\tx\n" gives "n" and
        // "3\tx", and the result is just "3".
        QStringList values = QString::fromUtf8(db.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (!values.isEmpty()) values.removeFirst();  // the header line
        for (QString& v : values) v = v.section('\t', 0, 0);
        return values;
    }

    // The script fails at that line (1-based) with the reason in its message.
    void expectFailure(const QString& script, int line, const QString& reason, const char* what = "") {
        const RunResult r = run(script);
        EXPECT_EQ(r.exitCode, 1) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString(".txt:%1: ").arg(line))) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(reason)) << what << ": wanted " << reason.toStdString() << "\n"
                                            << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("脚本通过")) << what;
    }

    static QString loginLine(const QString& kind) {
        const Login l = logins.value(kind);
        return QString("login %1 %2 demo1234\n").arg(l.site, l.code);
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString dbPath;
    static inline QMap<QString, Login> logins;
    static inline int scriptCount = 0;
    static inline QString hostPath = BALANCE_HOST_PATH;
};
