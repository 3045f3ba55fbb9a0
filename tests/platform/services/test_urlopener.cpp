/*
 * Checks the two routes a request can take through UrlOpener. With a hook set, open() and
 * startProgram() pass their target and arguments to it and return its answer. With none, addresses
 * and local paths go on to QDesktopServices, where a QObject slot registered for the http and file
 * schemes collects them in place of a browser. Hook and handlers outlive a single test, so the
 * fixture removes both after each one.
 */
#include <platform/urlopener.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include "qtprint.h"

using platform::UrlOpener;

namespace {

// Takes the place of the desktop's browser for one scheme.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by its name, "catchUrl", so it must stay a slot with that exact
    // spelling.
    void catchUrl(const QUrl& url) { urls.append(url); }
};

class UrlOpenerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The catcher is a local of the test body and is already destroyed here, so its schemes
        // must not stay registered.
        UrlOpener::setHook({});
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("file");
    }
};

TEST_F(UrlOpenerTest, HookRecordsInsteadOfOpening) {
    QStringList opened;
    QList<QStringList> arguments;
    UrlOpener::setHook([&](const QString& target, const QStringList& args) {
        opened.append(target);
        arguments.append(args);
        return true;
    });
    ASSERT_TRUE(UrlOpener::hasHook());
    EXPECT_TRUE(UrlOpener::open("http://127.0.0.1:9/pay?out_trade_no=1&product_fee=10.5"));
    EXPECT_TRUE(UrlOpener::startProgram("iexplore", {"http://127.0.0.1:9/x"}));
    EXPECT_EQ(opened, QStringList({"http://127.0.0.1:9/pay?out_trade_no=1&product_fee=10.5", "iexplore"}));
    // open() passes an empty argument list, so both lists stay in step, one entry per call.
    EXPECT_EQ(arguments, QList<QStringList>({{}, {"http://127.0.0.1:9/x"}}));

    UrlOpener::setHook({});
    EXPECT_FALSE(UrlOpener::hasHook());
}

TEST_F(UrlOpenerTest, WithoutHookAddressesAndPathsGoToTheDesktop) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "catchUrl");
    QDesktopServices::setUrlHandler("file", &catcher, "catchUrl");
    // The blanks around the address are trimmed, while the empty query item in "&&" survives.
    EXPECT_TRUE(UrlOpener::open("  http://127.0.0.1:9/pay?a=1&&b=2 "));
    EXPECT_TRUE(UrlOpener::open("/tmp/统计.csv"));
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].toString(), QStringLiteral("http://127.0.0.1:9/pay?a=1&&b=2"));
    EXPECT_EQ(catcher.urls[1].toLocalFile(), QStringLiteral("/tmp/统计.csv"));
    EXPECT_FALSE(UrlOpener::open("   "));
    EXPECT_FALSE(UrlOpener::startProgram("", {}));
    // Still two: the blank address was refused before it reached a handler.
    EXPECT_EQ(catcher.urls.size(), 2);
}

}  // namespace

#include "test_urlopener.moc"
