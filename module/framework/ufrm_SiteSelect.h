#pragma once
// The site picker: sites below the login site without an account at it, grouped under
// their finance center in a check-box tree; the result is ";A;B;" or "".

#include "balance_framework_export.h"

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {
class ClientDataSet;
}

class BALANCE_FRAMEWORK_EXPORT Tfrm_SiteSelect : public QDialog {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("站点选择");
    // The chosen sites of the last dialog.
    static inline QString Result;

    explicit Tfrm_SiteSelect(QWidget* parent = nullptr);
    ~Tfrm_SiteSelect() override;

    static QString SiteQuery(const QString& site);

    platform::ClientDataSet* cds = nullptr;
    QTreeWidget* fcTreeView1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QString FinanceCenter;
    bool TreeBuilt = false;

    void BuildTree();
    // What the opener does: the picker built and shown modally, then the chosen names (the
    // result split at ";", empty pieces skipped).
    static QStringList Choose(QWidget* owner);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void SpeedButton1Click();
    void Edit1Enter();
    void fcTreeView1ToggleCheckbox(QTreeWidgetItem* item);

    // A site node's tick is its check box; a group node has none and keeps its tick apart
    // (tick all and invert set it, and a ticked group is part of the result). Ticking a group
    // ticks its sites. Space on a focused group ticks it from the keyboard.
    static bool IsTicked(const QTreeWidgetItem* item);
    void SetTicked(QTreeWidgetItem* item, bool ticked);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormCreate();
    bool m_inverting = false;
    bool m_propagating = false;
};
