/*
 * Draws a small arrow button that folds the widget it sits in down to the button's height and
 * back. A click compares the parent's height with the button's: if it is taller, the height and
 * both limits are saved and the panel is folded, otherwise they are restored. Icon and tooltip
 * change along with the glyph index and show what the next click does.
 */
#include "frame_Panel.h"

#include <QPainter>
#include <QPixmap>
#include <QToolButton>

static QIcon arrowIcon(bool down) {
    QPixmap pm(16, 8);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    const QPolygon tri = down ? QPolygon({QPoint(4, 1), QPoint(12, 1), QPoint(8, 7)})
                              : QPolygon({QPoint(4, 7), QPoint(12, 7), QPoint(8, 1)});
    p.drawPolygon(tri);
    return QIcon(pm);
}

TWorkPanel::TWorkPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WorkPanel1"));
    setFixedSize(106, 10);
    ShowHide[0] = arrowIcon(true);   // expand
    ShowHide[1] = arrowIcon(false);  // collapse
    ShowSpeed = new QToolButton(this);
    ShowSpeed->setObjectName(QStringLiteral("ShowSpeed"));
    ShowSpeed->setAutoRaise(true);
    ShowSpeed->setGeometry(0, 0, 22, 10);
    ShowSpeed->setIconSize(QSize(16, 8));
    ShowSpeed->setIcon(ShowHide[1]);
    ShowSpeed->setToolTip(QStringLiteral("最小化面板"));
    ShowSpeed->setFocusPolicy(Qt::NoFocus);
    connect(ShowSpeed, &QToolButton::clicked, this, [this] { ShowSpeedClick(); });
}

bool TWorkPanel::Folded() const {
    return m_glyph == 0;
}

void TWorkPanel::ShowSpeedClick() {
    QWidget* panel = parentWidget();
    if (!panel) return;
    const int buttonHeight = ShowSpeed->height();
    if (panel->height() > buttonHeight) {
        ShowSpeedTag = panel->height();
        // setFixedHeight overwrites both limits, so they have to be read before it.
        m_savedMin = panel->minimumHeight();
        m_savedMax = panel->maximumHeight();
        panel->setFixedHeight(buttonHeight);
        m_glyph = 0;
        ShowSpeed->setIcon(ShowHide[0]);
        ShowSpeed->setToolTip(QStringLiteral("最大化面板"));
    } else {
        panel->setMinimumHeight(m_savedMin);
        panel->setMaximumHeight(m_savedMax);
        // Equal limits bring the height back by themselves. With a range such as 0 to
        // QWIDGETSIZE_MAX the folded 10 px would still be allowed, so the old height is set
        // explicitly.
        if (m_savedMin != m_savedMax) panel->resize(panel->width(), ShowSpeedTag);
        m_glyph = 1;
        ShowSpeed->setIcon(ShowHide[1]);
        ShowSpeed->setToolTip(QStringLiteral("最小化面板"));
    }
}
