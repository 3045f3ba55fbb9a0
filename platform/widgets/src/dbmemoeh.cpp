/*
 * Ties a plain-text editor to one field of a data source. While the link is active, a change to
 * the text is written at once, empty text as null, and a refused write brings the field's text
 * back. m_loading stops text that came from the field from being written again.
 */
#include <platform/dbmemoeh.h>

#include <QRegularExpression>

namespace platform {

DBMemoEh::DBMemoEh(QWidget* parent) : QPlainTextEdit(parent), m_link(new FieldLink(this)) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(m_link, &FieldLink::valueChanged, this, [this] { readField(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading || !m_link->isActive()) return;
        const QString t = toPlainText();
        if (!m_link->writeValue(t.isEmpty() ? QVariant() : QVariant(t))) readField();
    });
}

void DBMemoEh::setText(const QString& t) {
    setPlainText(t);
}

QStringList DBMemoEh::lines() const {
    QString t = toPlainText();
    if (t.isEmpty()) return {};
    QStringList out = t.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // A final line break ends the last line instead of starting an empty one: "a\nb\n" gives two
    // lines.
    if (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char('\r'))) out.removeLast();
    return out;
}

void DBMemoEh::readField() {
    if (!m_link->hasDataSource()) return;
    m_loading = true;
    const QString t = m_link->fieldValue().toString();
    // setPlainText resets the cursor and the undo history, so equal text is left alone.
    if (t != toPlainText()) setPlainText(t);
    m_loading = false;
}

}  // namespace platform
