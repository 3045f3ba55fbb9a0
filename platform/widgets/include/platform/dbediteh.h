#pragma once
// Single-line edit, free or bound to a field (typing puts the data set into edit).

#include <platform/balance_widgets_export.h>
#include <platform/fieldlink.h>

#include <QLineEdit>

namespace platform {

class BALANCE_WIDGETS_EXPORT DBEditEh : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEditEh(QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_link->setDataSource(source); }
    DataSource* dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString& name) { m_link->setDataField(name); }
    QString dataField() const { return m_link->dataField(); }
    FieldLink* link() const { return m_link; }

    QVariant value() const;
    void setValue(const QVariant& v);

Q_SIGNALS:
    // The user left the box for another control (not for another window).
    void exited();

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    void readField();
    FieldLink* m_link;
    bool m_loading = false;
};

}  // namespace platform
