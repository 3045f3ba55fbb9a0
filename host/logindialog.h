#pragma once
// Site, employee code and password. Accepting asks the session; a refusal is shown in the
// dialog, which stays open for another try (the server counts wrong passwords and locks).

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // The check returns "" when the login succeeded, else the refusal to show.
    using Check = std::function<QString(const QString& site, const QString& code, const QString& password)>;

    LoginDialog(Check check, const QString& site, const QString& employee, QWidget* parent = nullptr);

    QString refusal() const;

private:
    void tryLogin();

    Check m_check;
    QLineEdit* m_site;
    QLineEdit* m_code;
    QLineEdit* m_password;
    QLabel* m_refusal;
};
