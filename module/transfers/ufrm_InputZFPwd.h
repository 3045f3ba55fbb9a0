#pragma once
// 转账密码: proves the site's transfer password before a transfer is posted. The stored value
// is the MD5 of the password as 32 lower-case hex digits; three wrong tries cancel.

#include "balance_transfers_export.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class BALANCE_TRANSFERS_EXPORT Tfrm_InputZFPwd : public QDialog {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("转账密码");
    static constexpr int MaxTries = 3;

    // Shows the dialog modally; true only when the typed password matches `storedHash`. An empty
    // hash matches nothing.
    static bool Execute(QWidget* owner, const QString& storedHash);

    explicit Tfrm_InputZFPwd(QWidget* owner, const QString& storedHash);

    QLabel* Label1 = nullptr;
    QLineEdit* edtPwd = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnOKClick();
    int Failures() const { return m_failures; }

    // Both digests compared in time that does not depend on where they differ.
    static bool SameDigest(const QString& typedHash, const QString& storedHash);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_hash;
    int m_failures = 0;
};
