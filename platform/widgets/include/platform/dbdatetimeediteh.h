#pragma once
// Date-time edit holding text "yyyy-mm-dd hh:nn:ss" (other edit formats may be set in the
// platform's notation, e.g. "YYYY/MM/DD" or "HH:NN:SS").

#include <platform/balance_widgets_export.h>
#include <platform/fieldlink.h>

#include <QDateTimeEdit>

namespace platform {

class BALANCE_WIDGETS_EXPORT DBDateTimeEditEh : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit DBDateTimeEditEh(QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_link->setDataSource(source); }
    DataSource* dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString& name) { m_link->setDataField(name); }
    QString dataField() const { return m_link->dataField(); }
    FieldLink* link() const { return m_link; }

    // The platform's notation (yyyy mm dd hh nn ss, any case) in Qt's.
    static QString toQtFormat(const QString& platformFormat);
    void setEditFormat(const QString& platformFormat);
    QString editFormat() const { return m_editFormat; }

    QString text() const;
    // Accepts the edit format, "yyyy-mm-dd hh:nn:ss" or a date alone; false when no date.
    bool setText(const QString& t);
    QDateTime value() const { return dateTime(); }
    void setValue(const QDateTime& v);
    void setReadOnly(bool on) { QAbstractSpinBox::setReadOnly(on); }

private:
    void readField();
    FieldLink* m_link;
    QString m_editFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    bool m_loading = false;
};

}  // namespace platform
