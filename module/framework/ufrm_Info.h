#pragma once
// A modal list of messages (for example the problems of an import).

#include "balance_framework_export.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class BALANCE_FRAMEWORK_EXPORT Tfrm_Info : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_Info(QWidget* parent = nullptr);

    QLabel* pnlText = nullptr;
    QPlainTextEdit* mmo = nullptr;
    QPushButton* btnOK = nullptr;

    // lines may be null; an empty title keeps "提示信息：".
    static void ShowInfo(const QStringList* lines, const QString& title);
    void Fill(const QStringList* lines, const QString& title);
};
