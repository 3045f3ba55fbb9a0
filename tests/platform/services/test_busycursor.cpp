/*
 * Checks that a scoped object puts a busy cursor on Qt's override stack and takes it off when its
 * scope ends, also through an exception or when nested. The cursor comes from a registry by
 * number, with the wait cursor used for numbers that have no entry. Both the stack and the
 * registry are shared by the whole process, so the fixture insists on an empty stack before each
 * test and clears up after it.
 */
#include <platform/busycursor.h>
#include <platform/cursorregistry.h>

#include <QGuiApplication>
#include <QPixmap>

#include <gtest/gtest.h>

#include "qtprint.h"
#include <stdexcept>

using platform::BusyCursor;
using platform::CursorRegistry;

namespace {

// With no override set Qt returns null; the arrow stands in for it, so a check for the wait cursor
// fails instead of crashing.
Qt::CursorShape overrideShape() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

class BusyCursorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr); }
    void TearDown() override {
        // Removed after each test, or a registered cursor would replace the wait cursor that the
        // other tests expect.
        CursorRegistry::remove(BusyCursor::HostBusyCursorId);
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    }
};

TEST_F(BusyCursorTest, ShowsTheWaitCursorForItsScope) {
    {
        BusyCursor busy;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(BusyCursorTest, RestoresWhenAnExceptionLeavesTheScope) {
    auto work = [] {
        BusyCursor busy;
        // Nothing catches inside the lambda, so only the destructor run by unwinding can restore
        // the cursor.
        throw std::runtime_error("详细：服务器断开");
    };
    EXPECT_THROW(work(), std::runtime_error);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(BusyCursorTest, NestedCursorsKeepTheOuterOneUntilItEnds) {
    {
        BusyCursor outer;
        {
            BusyCursor inner;
            EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        }
        // The inner object may take off its own entry only; the outer one must still be on the
        // stack.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(BusyCursorTest, UsesTheCursorRegisteredUnderItsNumber) {
    // A cursor made from a pixmap reports BitmapCursor, which tells it apart from the stock wait
    // cursor.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    CursorRegistry::set(BusyCursor::HostBusyCursorId, QCursor(pixmap, 1, 1));
    // Looked up by the plain number to pin the value of the constant used one line earlier.
    ASSERT_TRUE(CursorRegistry::find(102).has_value());
    {
        BusyCursor busy;
        EXPECT_EQ(overrideShape(), Qt::BitmapCursor);
        // Stacked over the first cursor, so it is the one now seen: an unknown number gives the
        // wait cursor even while 102 is registered.
        BusyCursor other(7);  // nobody registered 7
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    CursorRegistry::remove(102);
    EXPECT_FALSE(CursorRegistry::find(102).has_value());
    EXPECT_EQ(CursorRegistry::cursorFor(102).shape(), Qt::WaitCursor);
}

}  // namespace
