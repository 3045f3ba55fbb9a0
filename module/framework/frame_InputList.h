#pragma once
// The bill list input: a memo where waybill numbers are pasted one per line, turned into a
// quoted IN-list for a query.

#include "balance_framework_export.h"

#include <QWidget>

class QCheckBox;
class QToolButton;

namespace platform {
class DBMemoEh;
}

class BALANCE_FRAMEWORK_EXPORT TInputList : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxBills = 800;

    explicit TInputList(QWidget* parent = nullptr);

    QToolButton* SpeedButton1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    platform::DBMemoEh* Memo1 = nullptr;

    // "('C','B','A')" for the lines A, B, C; "" with a message when the memo is empty or
    // holds more than 800 lines.
    QString BillList();
    void SpeedButton1Click();
};
