// The examples of docs/automation.md run as they stand, in order, on one fresh default demo
// database: the document cannot drift from the forms' real components and messages. An
// example followed by a console block must fail with that output; every command of the
// runner is used by some example.
#include "scriptcommands.h"
#include "scriptline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Example {
    QString script;
    QString file;            // the name it is run under
    QStringList failOutput;  // empty: it must pass
};

// The fenced blocks after the "## Examples" heading; a ```console block is the output of the
// script before it: "$ balance-host … --script NAME", then what it prints.
QList<Example> examples(const QString& markdown) {
    const qsizetype from = markdown.indexOf("\n## Examples");
    if (from < 0) return {};
    QList<Example> found;
    const QRegularExpression fence("\n```(\\w*)\n(.*?)\n```", QRegularExpression::DotMatchesEverythingOption);
    for (auto it = fence.globalMatch(markdown, from); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == "console" && !found.isEmpty()) {
            QStringList lines = m.captured(2).split('\n');
            found.last().file = lines.takeFirst().section("--script ", 1).trimmed();
            found.last().failOutput = lines;
        } else {
            found.append({m.captured(2) + "\n", QString("example%1.txt").arg(found.size() + 1), {}});
        }
    }
    return found;
}

TEST(AutomationDocTest, EveryExampleRunsOnAFreshDemo) {
    QFile doc(BALANCE_AUTOMATION_DOC);
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QList<Example> scripts = examples(QString::fromUtf8(doc.readAll()));
    ASSERT_GE(scripts.size(), 7);

    // Every command of the runner appears in an example.
    QSet<QString> used;
    for (const Example& e : scripts) {
        int number = 0;
        for (const QString& text : e.script.split('\n')) {
            const ScriptLine line = ScriptLine::parse(++number, text);
            if (!line.words.isEmpty()) used.insert(line.words.first().toLower());
        }
    }
    for (const ScriptCommand& c : ScriptCommands::all())
        EXPECT_TRUE(used.contains(QString::fromLatin1(c.name))) << "no example uses " << c.name;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath("demo.db");
    QProcess demo;
    demo.start(BALANCE_DB_PATH, {"demo", db, "--password", "demo1234"});
    ASSERT_TRUE(demo.waitForFinished(120000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    // A copy of the program of its own: the INI files it keeps under its folder stay here.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")));
    const QString host = dir.filePath("bin/balance-host");
    ASSERT_TRUE(QFile::copy(BALANCE_HOST_PATH, host));

    for (const Example& e : scripts) {
        QFile f(dir.filePath(e.file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(e.script.toUtf8());
        f.close();
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(dir.path());
        run.start(host, {"-platform", "offscreen", "--connect", "embedded:" + db, "--script", e.file});
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString err = QString::fromUtf8(run.readAllStandardError());
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        if (e.failOutput.isEmpty()) {
            EXPECT_EQ(run.exitCode(), 0) << e.file.toStdString() << ":\n" << err.toStdString();
            EXPECT_TRUE(out.contains("脚本通过")) << e.file.toStdString();
        } else {
            EXPECT_EQ(run.exitCode(), 1) << e.file.toStdString();
            EXPECT_TRUE(err.contains(e.failOutput.join('\n'))) << e.file.toStdString() << " printed:\n"
                                                               << err.toStdString();
        }
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("accounts.png")));
}

}  // namespace
