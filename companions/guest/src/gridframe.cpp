/*
 * Builds one list panel: an export button above a grid, with the grid's footer bar and horizontal
 * bar laid out below it. The grid reads through the frame's own data source, so setDataSet() can
 * attach rows and setColumns() can set the layout in either order.
 */
#include "gridframe.h"

#include <companions/gridexport.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace guest {

GridFrame::GridFrame(const QString& name, const QString& exportName, QWidget* parent)
    : QWidget(parent), m_exportName(exportName) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(2, 2, 2, 2);
    bar->addStretch(1);
    m_export = new QPushButton(QStringLiteral("导出(&E)…"), this);
    m_export->setObjectName(QStringLiteral("exportButton"));
    bar->addWidget(m_export);
    layout->addLayout(bar);

    m_grid = new platform::DBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DataViewGrid"));
    m_grid->setDataSource(&m_source);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_grid->footerBar());
    layout->addWidget(m_grid->horizontalBar());
    m_grid->footerBar()->show();
    connect(m_export, &QPushButton::clicked, this,
            [this] { gridexport::exportGridInteractive(*m_grid, window()->windowTitle(), m_exportName); });
}

void GridFrame::setDataSet(platform::ClientDataSet* dataSet) {
    m_source.setDataSet(dataSet);
}

void GridFrame::setColumns(QList<platform::DBGridColumn> columns) {
    // The list is a copy, so the footers added here do not reach the caller's columns. A first
    // column that brings its own footers keeps them, and an empty list skips front().
    if (!columns.isEmpty() && columns.front().footers.isEmpty())
        columns.front().footers = {platform::DBGridFooter::staticText(QStringLiteral("记录数")),
                                   platform::DBGridFooter::recordCount()};
    m_grid->setColumns(columns);
}

}  // namespace guest
