#include "logindialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginDialog::LoginDialog(Check check, const QString& site, const QString& employee, QWidget* parent)
    : QDialog(parent), m_check(std::move(check)) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("登录"));
    auto* form = new QFormLayout;
    m_site = new QLineEdit(site, this);
    m_site->setObjectName(QStringLiteral("Site"));
    m_code = new QLineEdit(employee, this);
    m_code->setObjectName(QStringLiteral("EmployeeCode"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("网点"), m_site);
    form->addRow(QStringLiteral("职员编号"), m_code);
    form->addRow(QStringLiteral("密码"), m_password);
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("Refusal"));
    m_refusal->setStyleSheet(QStringLiteral("color: #b00000"));
    m_refusal->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("登录"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::tryLogin);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_refusal);
    layout->addWidget(buttons);
    if (!site.isEmpty() && !employee.isEmpty()) m_password->setFocus();
}

QString LoginDialog::refusal() const {
    return m_refusal->text();
}

void LoginDialog::tryLogin() {
    const QString answer = m_check(m_site->text(), m_code->text(), m_password->text());
    m_password->clear();
    if (answer.isEmpty()) {
        accept();
        return;
    }
    m_refusal->setText(answer);
    m_password->setFocus();
}
