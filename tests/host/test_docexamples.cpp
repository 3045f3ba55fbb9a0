// The examples of docs/automation.md run as they stand, in order, on one fresh default demo
// database: the document cannot drift from the forms' real components and messages.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The fenced blocks after the "## Examples" heading.
QStringList exampleScripts(const QString& markdown)
{
    const qsizetype from = markdown.indexOf("\n## Examples");
    if (from < 0)
        return {};
    QStringList blocks;
    const QRegularExpression fence("\n```\n(.*?)\n```", QRegularExpression::DotMatchesEverythingOption);
    for (auto it = fence.globalMatch(markdown, from); it.hasNext();)
        blocks << it.next().captured(1) + "\n";
    return blocks;
}

TEST(AutomationDocTest, EveryExampleRunsOnAFreshDemo)
{
    QFile doc(BALANCE_AUTOMATION_DOC);
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QStringList scripts = exampleScripts(QString::fromUtf8(doc.readAll()));
    ASSERT_EQ(scripts.size(), 3);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath("demo.db");
    QProcess demo;
    demo.start(BALANCE_DB_PATH, {"demo", db, "--password", "demo1234"});
    ASSERT_TRUE(demo.waitForFinished(120000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();

    for (qsizetype i = 0; i < scripts.size(); ++i) {
        const QString file = dir.filePath(QString("example%1.txt").arg(i + 1));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(scripts[i].toUtf8());
        f.close();
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        host.setProcessEnvironment(env);
        host.start(BALANCE_HOST_PATH, {"-platform", "offscreen", "--connect", "embedded:" + db, "--script", file});
        ASSERT_TRUE(host.waitForFinished(120000));
        EXPECT_EQ(host.exitCode(), 0) << "example " << i + 1 << ":\n"
                                      << host.readAllStandardError().toStdString();
        EXPECT_TRUE(host.readAllStandardOutput().contains("脚本通过")) << "example " << i + 1;
    }
}

} // namespace
