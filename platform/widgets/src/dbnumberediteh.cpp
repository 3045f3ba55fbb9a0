/*
 * Keeps an optional number in m_value, apart from the text shown for it, and ties it to a data
 * field. Typed text is parsed and clamped when editing finishes or focus leaves, then written
 * through the link; a refused write reloads the field. Changes in the field come in through
 * readField, and showValue turns the number back into text, with the display format used only
 * while the control has no focus.
 */
#include <platform/dbnumberediteh.h>
#include <platform/displayformat.h>

#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <cmath>

namespace platform {

DBNumberEditEh::DBNumberEditEh(QWidget* parent) : QAbstractSpinBox(parent), m_link(new FieldLink(this)) {
    setButtonSymbols(QAbstractSpinBox::PlusMinus);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_link, &FieldLink::valueChanged, this, [this] { readField(); });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { commitText(); });
}

std::optional<double> DBNumberEditEh::parse(const QString& text) {
    QString t = text.trimmed();
    // Commas are dropped wherever they stand: "1,234.5" gives 1234.5, and "1,5" gives 15.
    t.remove(QLatin1Char(','));
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

double DBNumberEditEh::clamp(double v) const {
    // Two zero bounds mean no limits. qBound would otherwise force every value to 0.
    if (m_min == 0 && m_max == 0) return v;
    return qBound(m_min, v, m_max);
}

void DBNumberEditEh::setDisplayFormat(const QString& f) {
    m_displayFormat = f;
    showValue();
}

void DBNumberEditEh::setValue(double v) {
    setValue(std::optional<double>(v));
}

void DBNumberEditEh::setValue(std::optional<double> v) {
    if (v) v = clamp(*v);
    m_value = v;
    showValue();
    // Unlike commitText and stepBy, this does not put the data set into edit mode: outside an edit
    // only the control changes.
    if (!m_loading) m_link->writeValueIfEditing(v ? QVariant(*v) : QVariant());
    Q_EMIT valueChanged();
}

void DBNumberEditEh::clearValue() {
    setValue(std::optional<double>());
}

QString DBNumberEditEh::text() const {
    return lineEdit()->text();
}

void DBNumberEditEh::setText(const QString& t) {
    setValue(parse(t));
}

void DBNumberEditEh::showValue() {
    QString t;
    if (m_value) {
        if (!hasFocus() && !m_displayFormat.isEmpty())
            t = DisplayFormat::formatNumber(*m_value, m_displayFormat);
        else
            t = QString::number(*m_value, 'f', m_decimals).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
        if (t.isEmpty() || t == QLatin1String("-")) t = QStringLiteral("0");
    }
    lineEdit()->setText(t);
}

void DBNumberEditEh::commitText() {
    const std::optional<double> v = parse(lineEdit()->text());
    const std::optional<double> nv = v ? std::optional<double>(clamp(*v)) : std::nullopt;
    // Clamping comes before the comparison: with bounds 0 and 100 and a value of 100, typing 150
    // counts as no change and writes nothing.
    if (nv == m_value) {
        showValue();
        return;
    }
    m_value = nv;
    showValue();
    // On a refused write the field's value is restored before valueChanged goes out, so listeners
    // see the value that was kept.
    if (!m_loading && m_link->isActive() && !m_link->writeValue(nv ? QVariant(*nv) : QVariant())) readField();
    Q_EMIT valueChanged();
}

void DBNumberEditEh::stepBy(int steps) {
    if (isReadOnly()) return;
    const double v = clamp(value() + steps * m_increment);
    m_value = v;
    showValue();
    if (m_link->isActive() && !m_link->writeValue(v)) readField();
    Q_EMIT valueChanged();
}

QAbstractSpinBox::StepEnabled DBNumberEditEh::stepEnabled() const {
    if (isReadOnly()) return StepNone;
    // Without this case an unlimited control holding 5 could only step down, because 5 is not
    // below an m_max of 0.
    if (m_min == 0 && m_max == 0) return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    if (value() < m_max) e |= StepUpEnabled;
    if (value() > m_min) e |= StepDownEnabled;
    return e;
}

QValidator::State DBNumberEditEh::validate(QString& input, int&) const {
    QString t = input.trimmed();
    t.remove(QLatin1Char(','));
    // A lone sign or point may still grow into a number, so typing goes on. Blank text is
    // complete, since it stands for no value.
    if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+") || t == QLatin1String("."))
        return t.isEmpty() ? QValidator::Acceptable : QValidator::Intermediate;
    // "5." and ".5" pass, but an exponent such as "1e5" does not. Limits are not checked here;
    // clamp applies them later.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!number.match(t).hasMatch()) return QValidator::Invalid;
    return QValidator::Acceptable;
}

void DBNumberEditEh::fixup(QString& input) const {
    const std::optional<double> v = parse(input);
    // A leftover such as "-" does not parse and becomes empty text, which validate accepts.
    input = v ? QString::number(clamp(*v), 'f', m_decimals) : QString();
}

void DBNumberEditEh::focusInEvent(QFocusEvent* e) {
    QAbstractSpinBox::focusInEvent(e);
    showValue();
}

void DBNumberEditEh::focusOutEvent(QFocusEvent* e) {
    QAbstractSpinBox::focusOutEvent(e);
    commitText();
    // A popup or a switch to another window takes the focus without the user leaving the field, so
    // the text is committed but exited is not emitted.
    if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason) Q_EMIT exited();
}

void DBNumberEditEh::readField() {
    if (!m_link->hasDataSource()) return;
    m_loading = true;
    const QVariant v = m_link->fieldValue();
    m_value = v.isNull() || !v.isValid() ? std::nullopt : std::optional<double>(v.toDouble());
    showValue();
    m_loading = false;
}

}  // namespace platform
