#pragma once
// Site, employee code and password. Accepting asks the session; a refusal is shown in the
// dialog, which stays open for another try (the server counts wrong passwords and locks).
// When the server answers that the password is one an administrator gave, the dialog asks for a
// new one twice and sends the change (old and new); the server's rules decide, the dialog only
// makes sure the two entries agree.

#include <QDialog>
#include <functional>

class HostSession;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    struct Answer {
        QString refusal;          // "" when the login succeeded
        bool mustChange = false;  // refused until the employee chooses a new password
    };
    using Check = std::function<Answer(const QString& site, const QString& code, const QString& password)>;
    // refusal "" when the change (and with it the login) succeeded; mustChange when a new password
    // is still to be chosen (the old one was right), else the dialog asks for the login again.
    using Change = std::function<Answer(const QString& site, const QString& code, const QString& oldPassword,
                                        const QString& newPassword)>;

    LoginDialog(Check check, Change change, const QString& site, const QString& employee, QWidget* parent = nullptr);
    // Logging in (and changing the password) through the session.
    LoginDialog(HostSession& session, const QString& site, const QString& employee, QWidget* parent = nullptr);

    QString refusal() const;
    // Asking for the new password.
    bool changing() const { return m_changing; }

private:
    void submit();
    void tryLogin();
    void tryChange();
    void askForNewPassword(const QString& reason);
    void askForLoginAgain(const QString& refusal);
    void forgetPasswords();

    Check m_check;
    Change m_change;
    QFormLayout* m_form;
    QLineEdit* m_site;
    QLineEdit* m_code;
    QLineEdit* m_password;
    QLineEdit* m_newPassword;
    QLineEdit* m_repeat;
    QLabel* m_notice;
    QLabel* m_refusal;
    QPushButton* m_ok;
    bool m_changing = false;
};
