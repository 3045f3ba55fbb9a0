#pragma once
// Number edit: optional minimum and maximum (both 0: no limits), up/down buttons stepping
// by `increment`, a display format shown while the box has no focus. May be empty.

#include <platform/balance_widgets_export.h>
#include <platform/fieldlink.h>

#include <QAbstractSpinBox>
#include <optional>

namespace platform {

class BALANCE_WIDGETS_EXPORT DBNumberEditEh : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit DBNumberEditEh(QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_link->setDataSource(source); }
    DataSource* dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString& name) { m_link->setDataField(name); }
    QString dataField() const { return m_link->dataField(); }
    FieldLink* link() const { return m_link; }

    void setMinValue(double v) { m_min = v; }
    double minValue() const { return m_min; }
    void setMaxValue(double v) { m_max = v; }
    double maxValue() const { return m_max; }
    void setIncrement(double v) { m_increment = v; }
    double increment() const { return m_increment; }
    void setDisplayFormat(const QString& f);
    QString displayFormat() const { return m_displayFormat; }
    void setDecimalPlaces(int n) { m_decimals = n; }

    bool isEmpty() const { return !m_value.has_value(); }
    double value() const { return m_value.value_or(0.0); }  // 0 when empty
    std::optional<double> optionalValue() const { return m_value; }
    void setValue(double v);
    void setValue(std::optional<double> v);
    void clearValue();  // empty
    QString text() const;
    void setText(const QString& t);  // "" empties; other text must be a number

    // Parses "1,234.5" and "-3"; nullopt for "" and for text that is no number.
    static std::optional<double> parse(const QString& text);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

Q_SIGNALS:
    void valueChanged();
    // The user left the box for another control (its text is committed first).
    void exited();

protected:
    StepEnabled stepEnabled() const override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    double clamp(double v) const;
    void commitText();
    void showValue();
    void readField();

    FieldLink* m_link;
    std::optional<double> m_value;
    double m_min = 0, m_max = 0, m_increment = 1;
    int m_decimals = 2;
    QString m_displayFormat;
    bool m_loading = false;
};

}  // namespace platform
