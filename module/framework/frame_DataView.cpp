/*
 * Builds a list frame, a grid over a data source with its footer, scroll bar, description label
 * and printer, and keeps the column widths and order in an ini section named after the frame's
 * owners. The first show runs Prepare, which fixes the section name, restores the layout and then
 * adds the count footer and title buttons. The destructor writes the layout back only if that has
 * happened. Saving and restoring share one format: a FieldIndex entry with the field names in
 * display order, and a width entry per field. State changes of the data source switch the grid off
 * while a record is edited.
 */
#include "frame_DataView.h"

#include "ucommon.h"
#include "ufrm_Basic.h"
#include "uformservices.h"
#include "uhostcontext.h"

#include <companions/gridexport.h>
#include <platform/datasetmodel.h>
#include <platform/datasource.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridheader.h>
#include <platform/dbgridprinter.h>
#include <platform/inistorage.h>

#include <QDialog>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

using namespace platform;

TDataView::TDataView(QWidget* parent, const QString& name) : QWidget(parent) {
    setObjectName(name.isEmpty() ? QStringLiteral("DataView") : name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QLabel(QStringLiteral("在这里描述您下面的表的意义"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->hide();
    layout->addWidget(Panel1);

    DS = new DataSource(this);
    DS->setObjectName(QStringLiteral("DS"));
    DS->onStateChange = [this](DataSource&) { DSStateChange(); };

    DataViewGrid = new DBGridEh(this);
    DataViewGrid->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    DataViewGrid->setDataSource(DS);
    layout->addWidget(DataViewGrid, 1);
    // The footer and the scroll bar are separate widgets handed out by the grid, so they are
    // stacked under it here; the grid alone has a stretch factor and takes the spare height.
    layout->addWidget(DataViewGrid->footerBar());
    layout->addWidget(DataViewGrid->horizontalBar());
    DataViewGrid->footerBar()->show();

    DataViewPrint = new DBGridPrinter(this);
    DataViewPrint->setObjectName(QStringLiteral("DataViewPrint"));
    DataViewPrint->setGrid(DataViewGrid);

    // Moving off an appended row nobody touched drops it, as a data grid does.
    AppendedRows::DropOnLeave(DataViewGrid);
    connect(DataViewGrid, &DBGridEh::titleBtnClick, this, [this](int column) { DataViewGridTitleBtnClick(column); });
}

TDataView::~TDataView() {
    // The form is going away; a layout that cannot be written must not stop that.
    try {
        // A frame that was never shown has restored nothing, and saving it would replace the
        // stored layout with the designed one.
        if (m_prepared) SaveLayout();
    } catch (...) {}
}

void TDataView::SetDataSet(ClientDataSet* dataSet) {
    DS->setDataSet(dataSet);
}

ClientDataSet* TDataView::DataSet() const {
    return DS->dataSet();
}

void TDataView::DSStateChange() {
    ClientDataSet* ds = DS->dataSet();
    if (!ds) return;
    const DataSetState s = ds->state();
    if (s == DataSetState::Edit || s == DataSetState::Insert || s == DataSetState::SetKey) {
        if (DataViewGrid->isEnabled()) DataViewGrid->setEnabled(false);
    } else {
        if (!DataViewGrid->isEnabled()) DataViewGrid->setEnabled(true);
        if (ds->controlsDisabled()) ds->enableControls();
    }
}

void TDataView::DataViewGridTitleBtnClick(int) {
    DataViewGrid->clearSelectedRows();
}

QString TDataView::LayoutSection() const {
    // Once Prepare has fixed the name, it no longer depends on the parents. The destructor needs
    // that: when the frame is destroyed as a child, its parent is already reduced to a plain
    // QWidget, and the casts below would not recognise the form.
    if (!m_section.isEmpty()) return m_section;
    // Owners, not parents: the grid, this frame, then the form (or dialog) holding it.
    QString section = DataViewGrid->objectName() + QLatin1Char('.');
    if (objectName().isEmpty()) return section;
    section = objectName() + QLatin1Char('.') + section;
    // Panels in between add nothing to the name. An enclosing TDataView adds its own name and the
    // climb goes on; a form, dialog or window adds its name and ends it.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<Tfrm_Basic*>(p) || qobject_cast<QDialog*>(p) || qobject_cast<TDataView*>(p) || p->isWindow()) {
            if (p->objectName().isEmpty()) break;
            section = p->objectName() + QLatin1Char('.') + section;
            if (qobject_cast<TDataView*>(p)) continue;
            break;
        }
    }
    return section;
}

IniStorage* TDataView::storage() const {
    return m_ini ? m_ini : BalanceIni();
}

void TDataView::RestoreLayout() {
    IniStorage* ini = storage();
    if (!ini || !ini->fileExists()) return;
    const QString section = LayoutSection();
    QStringList names;
    SplitToList(names, ini->readString(section, QStringLiteral("FieldIndex")), QStringLiteral(";"));
    DBGridEh* g = DataViewGrid;
    // Finds a shown column by field name, ignoring case and outer blanks. The result is -1 for an
    // empty piece, such as a closing semicolon may leave, and for a field that is hidden or not in
    // the grid.
    auto visibleColumnOf = [g](const QString& name) {
        if (name.trimmed().isEmpty()) return -1;
        for (int c = 0; c < g->columnCountDesigned(); ++c)
            if (!g->isColumnHidden(c) && g->column(c).fieldName.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    };
    for (const QString& name : names) {
        const int c = visibleColumnOf(name);
        if (c < 0) continue;
        const int w = ini->readInteger(section, name.trimmed(), 0);
        // Only sensible widths; a damaged file must not make a column vanish or explode.
        if (w > 0 && w <= 4000) g->setColumnWidth(c, w);
    }
    // Each column found goes to the next place from the left. Names not found use up no place and
    // a repeated name is ignored, so "C;X;A;" over the columns A, B, C gives C, A, B, with the
    // unnamed B behind the named ones.
    int position = 0;
    QSet<int> placed;
    for (const QString& name : names) {
        const int c = visibleColumnOf(name);
        if (c < 0 || placed.contains(c)) continue;
        placed.insert(c);
        g->moveColumnTo(c, position);
        ++position;
    }
}

bool TDataView::SaveLayout() {
    IniStorage* ini = storage();
    if (!ini) return false;
    const QString section = LayoutSection();
    DBGridEh* g = DataViewGrid;
    QString order;
    QList<std::pair<QString, QString>> values;
    for (int c : g->displayOrder()) {
        const DBGridColumn& col = g->column(c);
        // A column that is hidden, has no field or has an empty title is left out of both the
        // order and the widths, so the next restore leaves it as designed.
        if (g->isColumnHidden(c) || col.fieldName.isEmpty() ||
            g->dataModel()->headerData(c, Qt::Horizontal).toString().isEmpty())
            continue;
        order += col.fieldName + QLatin1Char(';');
        values.append({col.fieldName, QString::number(g->columnWidth(c))});
    }
    // RestoreLayout reads this entry first, because its names, for example "CODE;NAME;", are also
    // the keys under which the widths are stored.
    values.append({QStringLiteral("FieldIndex"), order});
    return ini->writeValues(section, values);
}

void TDataView::Prepare() {
    if (m_prepared) return;
    m_prepared = true;
    // Must come before the restore and while m_section is still empty, so that this one call walks
    // the parents and restore and save use the same section.
    m_section = LayoutSection();
    RestoreLayout();
    DBGridEh* g = DataViewGrid;
    // The count goes under the first visible field column in display order, so this has to follow
    // the restore, which may have changed which column that is.
    for (int c : g->displayOrder()) {
        if (g->isColumnHidden(c) || g->column(c).fieldName.isEmpty()) continue;
        g->setColumnFooters(c, {DBGridFooter::staticText(RecordCountCaption), DBGridFooter::recordCount()});
        break;
    }
    for (int c = 0; c < g->columnCountDesigned(); ++c)
        if (!g->isColumnHidden(c) && !g->column(c).titleButton) {
            // Columns are changed through a copy given back with setColumn; columns that already
            // have a title button are not touched.
            DBGridColumn col = g->column(c);
            col.titleButton = true;
            g->setColumn(c, col);
        }
}

void TDataView::showEvent(QShowEvent* e) {
    // Show events come again, for instance when a tab is revisited; Prepare returns at once on
    // each but the first.
    Prepare();
    QWidget::showEvent(e);
}

bool TDataView::ExportTo(const QString& file, QString* error) const {
    return gridexport::exportGrid(*DataViewGrid, file, error);
}

bool TDataView::Export(const QString& caption) const {
    return gridexport::exportGridInteractive(*DataViewGrid, caption, caption + QStringLiteral(".xlsx"));
}
