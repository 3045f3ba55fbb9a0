#pragma once
// A Qt item model over a ClientDataSet for the grid: rows are the data set's visible rows,
// columns its visible fields or a column list the grid gives. data() reads straight from
// the data set; edits go through it (edit + setValue; the record is posted when the
// current row changes or the view submits).

#include <platform/clientdataset.h>
#include <platform/dataset_export.h>

#include <QAbstractTableModel>
#include <QPointer>
#include <vector>

namespace platform {

struct GridColumn {
    QString fieldName;      // empty: an unbound column (the grid fills it)
    QString title;          // "upper|lower" is a two-level title; empty: the field's display label
    int width = 0;          // pixels; 0 = the view's default
    QString displayFormat;  // overrides the field's display format
    bool readOnly = false;
    bool checkBox = false;  // shown as a check box: checkedValue / uncheckedValue
    bool visible = true;    // hidden columns stay in the model; the view hides them
    QString checkedValue = QStringLiteral("1");
    QString uncheckedValue = QStringLiteral("0");
    Qt::Alignment alignment = {};  // none: numbers right, the rest left
};

class BALANCE_DATASET_EXPORT DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { UpdateStatusRole = Qt::UserRole + 1, FieldNameRole };

    explicit DataSetModel(QObject* parent = nullptr);
    explicit DataSetModel(ClientDataSet* dataSet, QObject* parent = nullptr);
    ~DataSetModel() override;

    void setDataSet(ClientDataSet* dataSet);
    ClientDataSet* dataSet() const { return m_dataSet; }

    void setColumns(const QList<GridColumn>& columns);
    void useFieldColumns();  // back to one column per visible field
    QList<GridColumn> columns() const { return m_columns; }
    GridColumn column(int column) const;
    int fieldOfColumn(int column) const;           // -1 for unbound columns
    int columnOfField(const QString& name) const;  // first column showing the field, or -1

    // The grid's own switch for in-grid editing (on top of the data set's rules).
    void setEditingAllowed(bool on) { m_editingAllowed = on; }
    // While set, submit() (which Qt's views call whenever their current row changes) posts
    // nothing: a view following the data set's own move must not post the record it moved to.
    void setSubmitBlocked(bool on) { m_submitBlocked = on; }

    int currentRow() const;
    bool setCurrentRow(int row);  // posts the old record; false when that post was abandoned

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool submit() override;
    void revert() override;

Q_SIGNALS:
    void currentRowChanged(int row);
    void editFailed(const QString& message);

private:
    void resolveColumns();
    bool editable(int column) const;
    void connectDataSet();

    QPointer<ClientDataSet> m_dataSet;
    QList<GridColumn> m_columns;
    bool m_fieldColumns = true;
    std::vector<int> m_fieldOf;
    int m_rows = 0;
    bool m_editingAllowed = true;
    bool m_submitBlocked = false;
    bool m_moving = false;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace platform
