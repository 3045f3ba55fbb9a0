/*
 * Ties a check box to a data field by translating between its checked state and a pair of strings.
 * Source and field settings are handed straight to the field link, while the strings and the
 * read-only flag live in the box itself.
 */
#pragma once
// Check box whose field holds checkedValue / uncheckedValue ("1" / "0" by default).

#include <platform/balance_widgets_export.h>
#include <platform/fieldlink.h>

#include <QCheckBox>

namespace platform {

class BALANCE_WIDGETS_EXPORT DBCheckBoxEh : public QCheckBox {
    Q_OBJECT
public:
    explicit DBCheckBoxEh(QWidget* parent = nullptr);
    explicit DBCheckBoxEh(const QString& text, QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_link->setDataSource(source); }
    DataSource* dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString& name) { m_link->setDataField(name); }
    QString dataField() const { return m_link->dataField(); }
    FieldLink* link() const { return m_link; }

    // Stores the string before calling readField(), so that the reload already works with the new
    // pair.
    void setValueChecked(const QString& v) {
        m_checkedValue = v;
        readField();
    }
    QString valueChecked() const { return m_checkedValue; }
    void setValueUnchecked(const QString& v) {
        m_uncheckedValue = v;
        readField();
    }
    QString valueUnchecked() const { return m_uncheckedValue; }

    // A read-only box shows its state and ignores clicks and keys.
    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }

    // Follows the box, not the field: after setValueChecked("Y"), a checked box gives "Y" and an
    // unchecked one still "0".
    QString value() const { return isChecked() ? m_checkedValue : m_uncheckedValue; }

protected:
    void nextCheckState() override;

private:
    void readField();
    // The inline accessors dereference this without a check, so both constructors must set it.
    FieldLink* m_link;
    QString m_checkedValue = QStringLiteral("1");
    QString m_uncheckedValue = QStringLiteral("0");
    bool m_readOnly = false;
    bool m_loading = false;
};

}  // namespace platform
