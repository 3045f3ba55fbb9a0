#pragma once
// The check every form's layout test makes of its top panel: folding the work panel shrinks the
// panel to the fold button's height and gives exactly that room to the page below; unfolding
// gives both their heights back.

#include "frame_Panel.h"

#include <QApplication>
#include <QFrame>
#include <QToolButton>
#include <gtest/gtest.h>

inline void ExpectWorkPanelFoldsOver(QFrame* panel, TWorkPanel* work, QWidget* below) {
    const int panelHeight = panel->height();
    const int belowHeight = below->height();
    const int buttonHeight = work->ShowSpeed->height();
    ASSERT_GT(panelHeight, buttonHeight);
    EXPECT_EQ(below->y(), panel->geometry().bottom() + 1) << "the page starts right under the panel";

    work->ShowSpeed->click();
    QApplication::processEvents();
    EXPECT_TRUE(work->Folded());
    EXPECT_EQ(panel->height(), buttonHeight);
    EXPECT_EQ(below->height(), belowHeight + panelHeight - buttonHeight);

    work->ShowSpeed->click();
    QApplication::processEvents();
    EXPECT_FALSE(work->Folded());
    EXPECT_EQ(panel->height(), panelHeight);
    EXPECT_EQ(below->height(), belowHeight);
}
