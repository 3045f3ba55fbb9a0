/*
 * Holds a pasted list of waybill numbers and turns it into a bracketed SQL list for a query. The
 * tool button empties the memo. BillList checks the memo, warns and returns an empty string when
 * it is blank or too long, and otherwise passes the trimmed lines to SqlText; the check box has no
 * influence on it.
 */
#include "frame_InputList.h"

#include "ucommon.h"
#include "usqltext.h"

#include <platform/dbmemoeh.h>
#include <platform/messageservice.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

TInputList::TInputList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InputList"));
    setFixedWidth(136);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout;
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("清空"));
    SpeedButton1->setAutoRaise(true);
    CheckBox1 = new QCheckBox(QStringLiteral("按单号查询"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setFocusPolicy(Qt::ClickFocus);
    top->addWidget(SpeedButton1);
    top->addWidget(CheckBox1);
    layout->addLayout(top);
    Memo1 = new platform::DBMemoEh(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFocusPolicy(Qt::ClickFocus);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(Memo1, 1);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
}

void TInputList::SpeedButton1Click() {
    Memo1->clear();
}

QString TInputList::BillList() {
    auto& msg = platform::MessageService::instance();
    const QString caption = QStringLiteral("详细：");
    if (Memo1->toPlainText().trimmed().isEmpty()) {
        msg.warning(QStringLiteral("详细：没有输入任何运单编号！"), caption);
        return QString();
    }
    const QStringList lines = Memo1->lines();
    // The limit counts lines, not distinct numbers: 800 pass and 801 are refused, even if some
    // repeat.
    if (lines.size() > MaxBills) {
        msg.warning(
            QStringLiteral("详细：您输入了\"%1\"个单号，最多只能输入\"%2\"个单号！").arg(lines.size()).arg(MaxBills),
            caption);
        return QString();
    }
    // Last line first, then the first line, as the list has always been built.
    QStringList codes;
    // For the lines A, B, C the loop adds C and B, and the statement after it adds A. With a
    // single line the loop does not run, and the blank check above ensures that there is a first
    // line to add.
    for (qsizetype i = lines.size() - 1; i >= 1; --i) codes.append(lines[i].trimmed());
    codes.append(lines[0].trimmed());
    return SqlText(u"(").textList(codes).add(u")");
}
