/*
 * Asks for a password and compares its MD5 digest with a stored one. Execute runs the dialog
 * modally, and both the OK button and Enter in the edit end up in btnOKClick, which accepts on a
 * match and counts a failure otherwise. The failure count lives in the dialog object, so each call
 * of Execute starts again from zero.
 */
#include "ufrm_InputZFPwd.h"

#include "formscaffold.h"
#include "ucommon.h"

#include <platform/messageservice.h>

#include <QGridLayout>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

Tfrm_InputZFPwd::Tfrm_InputZFPwd(QWidget* owner, const QString& storedHash)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_hash(storedHash) {
    setObjectName(QStringLiteral("frm_InputZFPwd"));
    setWindowTitle(FormCaption);
    setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    setFixedSize(260, 110);

    auto* grid = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("请输入您的转账密码"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtPwd = new QLineEdit(this);
    edtPwd->setObjectName(QStringLiteral("edtPwd"));
    edtPwd->setEchoMode(QLineEdit::Password);
    btnOk = NewButton(this, QStringLiteral("btnOk"), QStringLiteral("确定"), Qt::StrongFocus);
    btnCancel = NewButton(this, QStringLiteral("btnCancel"), QStringLiteral("取消"), Qt::StrongFocus);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edtPwd, 1, 0);
    grid->addLayout(NewButtonRow({btnOk, btnCancel}), 2, 0);

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // edtPwdKeyPress: Enter presses OK (and nothing else: the dialog does not see it).
    edtPwd->installEventFilter(this);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    edtPwd->setFocus();
}

bool Tfrm_InputZFPwd::eventFilter(QObject* watched, QEvent* event) {
    // The type test comes before the cast, as the event is a QKeyEvent only when it is a key
    // press.
    if (watched == edtPwd && event->type() == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(event))) {
        btnOk->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool Tfrm_InputZFPwd::SameDigest(const QString& typedHash, const QString& storedHash) {
    const QByteArray a = typedHash.toLatin1();
    // Bits are only ever added to diff, so a difference in length, set at the start, survives the
    // loop over the shorter size. Two empty digests would leave diff at 0, hence the last test on
    // the stored one.
    const QByteArray b = storedHash.toLatin1();
    // The length of an MD5 digest is no secret; the content is compared byte by byte to the end.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0 && !b.isEmpty();
}

void Tfrm_InputZFPwd::btnOKClick() {
    if (SameDigest(MD5Hex(edtPwd->text()), m_hash)) {
        accept();
        return;
    }
    ++m_failures;
    platform::MessageService& box = platform::MessageService::instance();
    // With MaxTries at 3, failures 1 and 2 keep the dialog open with the text selected for
    // retyping; failure 3 rejects.
    if (m_failures < MaxTries) {
        box.warning(QStringLiteral("详细：密码不正确，请重新输入！"), windowTitle());
        edtPwd->setFocus();
        edtPwd->selectAll();
        return;
    }
    box.warning(QStringLiteral("详细：密码输入次数已经超过3次，本次转账将取消！"), windowTitle());
    reject();
}

bool Tfrm_InputZFPwd::Execute(QWidget* owner, const QString& storedHash) {
    Tfrm_InputZFPwd dialog(owner, storedHash);
    // Cancel, closing the window and the last failed try all come back as false.
    return dialog.exec() == QDialog::Accepted;
}
