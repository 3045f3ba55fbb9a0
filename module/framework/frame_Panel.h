#pragma once
// The work panel: a small strip in the corner of a filter panel whose button folds the
// panel down to the button's height and unfolds it to its exact former height.

#include "balance_framework_export.h"

#include <QIcon>
#include <QWidget>

class QToolButton;

class BALANCE_FRAMEWORK_EXPORT TWorkPanel : public QWidget {
    Q_OBJECT
public:
    explicit TWorkPanel(QWidget* parent = nullptr);

    QToolButton* ShowSpeed = nullptr;
    QIcon ShowHide[2];     // 0 expand, 1 collapse
    int ShowSpeedTag = 0;  // the panel's height while folded
    int GlyphIndex() const { return m_glyph; }

    void ShowSpeedClick();
    bool Folded() const;

private:
    int m_glyph = 1;
    int m_savedMin = 0, m_savedMax = QWIDGETSIZE_MAX;
};
