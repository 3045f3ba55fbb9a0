#pragma once
// Lookup combo box: lists the rows of a list data set in drop-down columns, keeps the key
// field of the chosen row in its bound field and shows the list field. Free typing is
// allowed: text() is what the box shows, which need not match a row.

#include <platform/balance_widgets_export.h>
#include <platform/dbgridcolumn.h>
#include <platform/fieldlink.h>

#include <QComboBox>
#include <QPointer>

class QTableView;

namespace platform {

class DataSetModel;

class BALANCE_WIDGETS_EXPORT DBLookupComboboxEh : public QComboBox {
    Q_OBJECT
public:
    explicit DBLookupComboboxEh(QWidget* parent = nullptr);
    ~DBLookupComboboxEh() override;

    void setDataSource(DataSource* source) { m_link->setDataSource(source); }
    DataSource* dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString& name) { m_link->setDataField(name); }
    QString dataField() const { return m_link->dataField(); }
    FieldLink* link() const { return m_link; }

    void setListSource(ClientDataSet* list);
    ClientDataSet* listSource() const { return m_list; }
    void setKeyField(const QString& name);
    QString keyField() const { return m_keyField; }
    void setListField(const QString& name);
    QString listField() const { return m_listField; }
    // A further field searched when text is resolved (the design's index field).
    void setIndexField(const QString& name) { m_indexField = name; }
    QString indexField() const { return m_indexField; }
    // Drop-down columns; none: the list field alone.
    void setDropDownColumns(const QList<GridColumn>& columns);
    QList<GridColumn> dropDownColumns() const { return m_columns; }

    QString text() const { return currentText(); }
    // Shows the text; a bound field that is being edited takes the matching key (or the
    // text itself when no row matches).
    void setText(const QString& t);
    // The key of the row whose list field equals the text; the text when none does;
    // null when empty.
    QVariant value() const;
    // Shows the list field of the row with that key, or the key itself.
    void setValue(const QVariant& key);
    // Row of the list data set whose field equals the text exactly, or -1.
    int findListRow(const QString& field, const QString& text) const;

    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }
    QTableView* dropDownView() const { return m_view; }

Q_SIGNALS:
    // The user left the box for another control (not for its own drop-down or another window).
    void exited();

protected:
    void showPopup() override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void rebuildModel();
    void readField();
    void commitUser();
    QVariant keyForText(const QString& t) const;

    FieldLink* m_link;
    QPointer<ClientDataSet> m_list;
    DataSetModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QString m_keyField, m_listField, m_indexField;
    QList<GridColumn> m_columns;
    QString m_savedText;
    bool m_readOnly = false;
    bool m_loading = false;
};

}  // namespace platform
