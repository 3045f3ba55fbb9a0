/*
 * Runs the login dialog as two modes of one form, with m_changing telling which is active. The OK
 * button goes to submit, which calls the check callback in login mode and the change callback in
 * change mode. An empty refusal closes the dialog; otherwise the answer's mustChange decides
 * whether it asks for a new password or for a login. The old password stays in its field while
 * changing, because the change request needs it again. The password fields are emptied when the
 * dialog finishes.
 */
#include "logindialog.h"

#include "hostsession.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginDialog::LoginDialog(Check check, Change change, const QString& site, const QString& employee, QWidget* parent)
    : QDialog(parent), m_check(std::move(check)), m_change(std::move(change)) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("登录"));
    m_form = new QFormLayout;
    m_site = new QLineEdit(site, this);
    m_site->setObjectName(QStringLiteral("Site"));
    m_code = new QLineEdit(employee, this);
    m_code->setObjectName(QStringLiteral("EmployeeCode"));
    // The three password fields share this set-up, so that none of them shows its text.
    auto password = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    m_password = password("Password");
    m_newPassword = password("NewPassword");
    m_repeat = password("RepeatPassword");
    m_form->addRow(QStringLiteral("网点"), m_site);
    m_form->addRow(QStringLiteral("职员编号"), m_code);
    m_form->addRow(QStringLiteral("密码"), m_password);
    m_form->addRow(QStringLiteral("新密码"), m_newPassword);
    m_form->addRow(QStringLiteral("确认新密码"), m_repeat);
    // Both rows exist from the start but stay hidden until askForNewPassword shows them.
    m_form->setRowVisible(m_newPassword, false);
    m_form->setRowVisible(m_repeat, false);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("Notice"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("Refusal"));
    m_refusal->setStyleSheet(QStringLiteral("color: #b00000"));
    m_refusal->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(QStringLiteral("登录"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // OK leads to submit and not straight to accept, so a refused attempt leaves the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::submit);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // finished is emitted for accept and reject alike, so the passwords are dropped whichever way
    // the dialog ends.
    connect(this, &QDialog::finished, this, &LoginDialog::forgetPasswords);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_notice);
    layout->addLayout(m_form);
    layout->addWidget(m_refusal);
    layout->addWidget(buttons);
    setMinimumWidth(380);
    // With both presets given, only the password is left to type.
    if (!site.isEmpty() && !employee.isEmpty()) m_password->setFocus();
}

// Wraps the session in the two callbacks. It is captured by reference and must outlive the dialog.
// Exceptions become refusals here, so they do not escape into the button's slot.
LoginDialog::LoginDialog(HostSession& session, const QString& site, const QString& employee, QWidget* parent)
    : LoginDialog(
          [&session](const QString& s, const QString& code, const QString& password) {
              try {
                  const QString refusal = session.login(s, code, password);
                  // Read after the call, since the flag describes the latest attempt.
                  return Answer{refusal, session.mustChangePassword()};
              } catch (const std::exception& e) {
                  return Answer{QString::fromUtf8(e.what()), false};
              }
          },
          [&session](const QString& s, const QString& code, const QString& oldPassword, const QString& newPassword) {
              try {
                  const QString refusal = session.changePassword(s, code, oldPassword, newPassword);
                  return Answer{refusal, session.mustChangePassword()};
              } catch (const std::exception& e) {
                  // true keeps the dialog in change mode: an exception does not show that the old
                  // password was wrong, so the user can try the change again.
                  return Answer{QString::fromUtf8(e.what()), true};
              }
          },
          site, employee, parent) {}

QString LoginDialog::refusal() const {
    return m_refusal->text();
}

void LoginDialog::submit() {
    if (m_changing)
        tryChange();
    else
        tryLogin();
}

void LoginDialog::tryLogin() {
    const Answer answer = m_check(m_site->text(), m_code->text(), m_password->text());
    if (answer.refusal.isEmpty()) {
        accept();
        return;
    }
    // An empty change callback makes this an ordinary refusal, as there would be nothing to send
    // the new password to. The password is not cleared on this path.
    if (answer.mustChange && m_change) {
        askForNewPassword(answer.refusal);
        return;
    }
    // Only the password has to be typed again; site and code keep their text.
    m_password->clear();
    m_refusal->setText(answer.refusal);
    adjustSize();
    m_password->setFocus();
}

void LoginDialog::askForNewPassword(const QString& reason) {
    // The old password stays in its field (not editable) for the change request.
    m_changing = true;
    setWindowTitle(QStringLiteral("修改密码"));
    // Locked so that the change is sent for the same site, employee and old password that the
    // server has just checked.
    m_site->setReadOnly(true);
    m_code->setReadOnly(true);
    m_password->setReadOnly(true);
    if (auto* label = qobject_cast<QLabel*>(m_form->labelForField(m_password)))
        label->setText(QStringLiteral("原密码"));
    m_form->setRowVisible(m_newPassword, true);
    m_form->setRowVisible(m_repeat, true);
    m_notice->setText(reason + QStringLiteral("\n新密码至少 8 个字符，不能与职员编号或原密码相同，请输入两次。"));
    m_notice->show();
    // Removes the message of an earlier failed login; the reason for the change is shown in the
    // notice instead.
    m_refusal->clear();
    m_ok->setText(QStringLiteral("修改并登录"));
    adjustSize();
    m_newPassword->setFocus();
}

void LoginDialog::tryChange() {
    const QString fresh = m_newPassword->text();
    const QString repeated = m_repeat->text();
    // Both entries are copied first and then cleared, so each failed try starts again from empty
    // fields with the focus on the first.
    m_newPassword->clear();
    m_repeat->clear();
    m_newPassword->setFocus();
    // Tested before the comparison, because two empty entries would count as equal.
    if (fresh.isEmpty()) {
        m_refusal->setText(QStringLiteral("请输入新密码"));
        adjustSize();
        return;
    }
    if (fresh != repeated) {
        m_refusal->setText(QStringLiteral("两次输入的新密码不一致，请重新输入"));
        adjustSize();
        return;
    }
    const Answer answer = m_change(m_site->text(), m_code->text(), m_password->text(), fresh);
    if (answer.refusal.isEmpty()) {
        accept();
        return;
    }
    if (!answer.mustChange) {
        // The old password no longer holds (changed meanwhile, locked, ...): a new login first.
        askForLoginAgain(answer.refusal);
        return;
    }
    // A new password is still wanted: the mode and the old password stay, and only the new one is
    // entered again.
    m_refusal->setText(answer.refusal);
    adjustSize();
}

// Reverses askForNewPassword: captions, read-only fields and hidden rows return to the login
// state. The new-password fields need no clearing, as tryChange has already emptied them. Site and
// code keep their text but can be edited again.
void LoginDialog::askForLoginAgain(const QString& refusal) {
    m_changing = false;
    setWindowTitle(QStringLiteral("登录"));
    m_site->setReadOnly(false);
    m_code->setReadOnly(false);
    m_password->setReadOnly(false);
    m_password->clear();
    if (auto* label = qobject_cast<QLabel*>(m_form->labelForField(m_password))) label->setText(QStringLiteral("密码"));
    m_form->setRowVisible(m_newPassword, false);
    m_form->setRowVisible(m_repeat, false);
    m_notice->hide();
    m_refusal->setText(refusal);
    m_ok->setText(QStringLiteral("登录"));
    adjustSize();
    m_password->setFocus();
}

// The refusal text is left alone, so refusal() can still be read after the dialog has closed.
void LoginDialog::forgetPasswords() {
    m_password->clear();
    m_newPassword->clear();
    m_repeat->clear();
}
