#pragma once
// Multi-line edit, free or bound to a field.

#include <platform/balance_widgets_export.h>
#include <platform/fieldlink.h>

#include <QPlainTextEdit>

namespace platform {

class BALANCE_WIDGETS_EXPORT DBMemoEh : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemoEh(QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_link->setDataSource(source); }
    DataSource* dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString& name) { m_link->setDataField(name); }
    QString dataField() const { return m_link->dataField(); }
    FieldLink* link() const { return m_link; }

    QString text() const { return toPlainText(); }
    void setText(const QString& t);
    // Lines as a list control holds them: a final line break adds no empty line.
    QStringList lines() const;

private:
    void readField();
    FieldLink* m_link;
    bool m_loading = false;
};

}  // namespace platform
