#pragma once
// One list of the window: a caption, the 导出 button, the grid with its footers.

#include <platform/datasource.h>
#include <platform/dbgrideh.h>

#include <QWidget>

class QLabel;
class QPushButton;

namespace guest {

class GridFrame : public QWidget {
    Q_OBJECT
public:
    GridFrame(const QString& name, const QString& exportName, QWidget* parent = nullptr);
    void setDataSet(platform::ClientDataSet* dataSet);
    // The first column also counts the records ("记录数" and the count).
    void setColumns(QList<platform::DBGridColumn> columns);
    platform::DBGridEh* grid() const { return m_grid; }
    QPushButton* exportButton() const { return m_export; }
    void setExportName(const QString& name) { m_exportName = name; }

private:
    platform::DataSource m_source;
    platform::DBGridEh* m_grid = nullptr;
    QPushButton* m_export = nullptr;
    QString m_exportName;
};

}  // namespace guest
