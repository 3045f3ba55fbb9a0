/*
 * Builds a small dialog in code, a bold heading over a scrolling text box with one button, and
 * fills it with lines of text. ShowInfo is the whole path: it makes a dialog on the stack, fills
 * it and blocks in exec until the user closes it, so nothing is left to free.
 */
#include "ufrm_Info.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

Tfrm_Info::Tfrm_Info(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frm_Info"));
    setWindowTitle(QStringLiteral("信息提示"));
    setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    resize(627, 391);
    auto* layout = new QVBoxLayout(this);
    pnlText = new QLabel(QStringLiteral("提示信息："), this);
    pnlText->setObjectName(QStringLiteral("pnlText"));
    QFont f(QStringLiteral("Noto Sans CJK SC"), 13);
    f.setBold(true);
    pnlText->setFont(f);
    pnlText->setStyleSheet(QStringLiteral("color: #800000;"));
    pnlText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(pnlText);
    mmo = new QPlainTextEdit(this);
    mmo->setObjectName(QStringLiteral("mmo"));
    mmo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(mmo, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    bottom->addWidget(btnOK);
    bottom->addStretch();
    layout->addLayout(bottom);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// An empty title leaves the heading as it is, so a second Fill keeps the earlier one. The text is
// cleared on each call, so null lines leave an empty box.
void Tfrm_Info::Fill(const QStringList* lines, const QString& title) {
    if (!title.isEmpty()) pnlText->setText(title);
    mmo->clear();
    if (lines) mmo->setPlainText(lines->join(QLatin1Char('\n')));
}

void Tfrm_Info::ShowInfo(const QStringList* lines, const QString& title) {
    Tfrm_Info dlg;
    dlg.Fill(lines, title);
    dlg.exec();
}
