/*
 * Builds the recurring pieces of the entry and list forms, such as panels, captions, buttons,
 * lookups and tab pages, and holds the small focus and keyboard tests they share. The builders
 * create widgets with a given parent or hand them to a layout or tab widget, so Qt's parent chain
 * owns them. Click handlers are tied to their button, while data set handlers have to be taken off
 * with UnhookHandlers before the form they capture goes away.
 */
#include "formscaffold.h"

#include <QTabWidget>
#include "ucommon.h"

#include "frame_DataView.h"
#include "frame_Panel.h"

#include <QKeyEvent>
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>

#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The form must not have a layout yet, as Qt won't replace an installed one.
QVBoxLayout* NewFormLayout(QWidget* form) {
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// formLayout has to be installed on a widget already, since parentWidget() supplies the panel's
// parent. The panel takes over content, which must not belong to another layout.
std::pair<QFrame*, TWorkPanel*> NewTopPanel(QVBoxLayout* formLayout, const QString& objectName, TopPanelStyle style,
                                            QLayout* content) {
    auto* panel = new QFrame(formLayout->parentWidget());
    panel->setObjectName(objectName);
    TWorkPanel* work = nullptr;
    if (style == TopPanelStyle::Corner) {
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setLayout(content);
        content->setContentsMargins(8, 14, 8, 6);
        // In this style the work panel lies outside the layout, pinned to the corner. It is
        // created after the content is installed, so it stacks above the controls where they
        // overlap.
        work = new TWorkPanel(panel);
        work->move(0, 0);
    } else {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
        auto* lines = new QVBoxLayout(panel);
        lines->setContentsMargins(2, 0, 2, 4);
        lines->setSpacing(2);
        work = new TWorkPanel(panel);
        lines->addWidget(work, 0, Qt::AlignLeft);
        lines->addLayout(content);
    }
    formLayout->addWidget(panel);
    return {panel, work};
}

// Takes columnSpan + 1 columns: with column 2 and a span of 3 the label sits in 2, the control in
// 3 to 5, and 6 is the next free one.
QLabel* AddCaptioned(QGridLayout* grid, int row, int column, const QString& caption, QWidget* control, int columnSpan,
                     Qt::Alignment captionAlignment) {
    auto* label = new QLabel(caption, control->parentWidget());
    grid->addWidget(label, row, column, captionAlignment);
    grid->addWidget(control, row, column + 1, 1, columnSpan);
    return label;
}

QLabel* AddCaptioned(QBoxLayout* row, const QString& caption, QWidget* control) {
    auto* label = new QLabel(caption, control->parentWidget());
    row->addWidget(label);
    row->addWidget(control);
    return label;
}

QPushButton* NewButton(QWidget* parent, const QString& objectName, const QString& caption, Qt::FocusPolicy focus) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    button->setFocusPolicy(focus);
    // In a dialog a push button is auto-default, and Enter would click it. Turning this off leaves
    // Enter to the forms' own key handling.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QPushButton* NewButton(QWidget* parent, const QString& objectName, const QString& caption, Qt::FocusPolicy focus,
                       const std::function<void()>& onClick, bool hidden) {
    QPushButton* button = NewButton(parent, objectName, caption, focus);
    OnClick(button, onClick);
    // A hidden button keeps its handler, so code can still trigger it with click().
    if (hidden) button->hide();
    return button;
}

// Values are written in list order. Field names are read as Latin-1, so they have to be plain
// ASCII.
void SetFields(platform::ClientDataSet* dataSet, std::initializer_list<std::pair<const char*, QVariant>> values) {
    for (const auto& [field, value] : values) dataSet->setValue(QLatin1String(field), value);
}

QHBoxLayout* NewButtonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    // The stretch comes first and pushes the buttons to the right edge.
    row->addStretch(1);
    for (QPushButton* button : buttons) row->addWidget(button);
    return row;
}

platform::DBLookupComboboxEh* NewSiteLookup(QWidget* parent, const QString& objectName, const SiteColumn& code,
                                            const SiteColumn& name, const SiteColumn& superior) {
    auto* box = new platform::DBLookupComboboxEh(parent);
    box->setObjectName(objectName);
    box->setKeyField(QStringLiteral("SITE_NAME"));
    box->setListField(QStringLiteral("SITE_NAME"));
    QList<platform::GridColumn> columns;
    // Pointers, not copies, pair each field with its title and width; they stay valid because the
    // loop ends before the arguments do.
    for (const auto& [field, shown] :
         {std::pair{"SITE_CODE", &code}, std::pair{"SITE_NAME", &name}, std::pair{"SUPERIOR_SITE", &superior}}) {
        platform::GridColumn column;
        column.fieldName = QLatin1String(field);
        column.title = shown->title;
        column.width = shown->width;
        columns << column;
    }
    box->setDropDownColumns(columns);
    // Leaving the box turns what was typed into the site's name, unless the form says otherwise.
    QObject::connect(box, &platform::DBLookupComboboxEh::exited, box, [box] {
        if (box->property("resolveOnExit").toBool()) ResolveLookupText(*box);
    });
    // The property is read at each exit, so a form can switch it off later. Without this line it
    // would be unset, read as false, and typed text would never be resolved.
    box->setProperty("resolveOnExit", true);
    return box;
}

std::tuple<QGroupBox*, platform::DBDateTimeEditEh*, platform::DBDateTimeEditEh*> NewDateRangeBox(
    QWidget* parent, const QString& objectName, const QString& caption, const QString& startName,
    const QString& endName) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(objectName);
    auto* dates = new QHBoxLayout(box);
    dates->setContentsMargins(6, 2, 6, 4);
    auto* start = new platform::DBDateTimeEditEh(box);
    start->setObjectName(startName);
    auto* end = new platform::DBDateTimeEditEh(box);
    end->setObjectName(endName);
    for (platform::DBDateTimeEditEh* edit : {start, end})
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 40);
    AddCaptioned(dates, QStringLiteral("开始"), start);
    AddCaptioned(dates, QStringLiteral("结束"), end);
    return {box, start, end};
}

// The end is the last second of the same day, not the next midnight. The day has to be valid,
// because an invalid QDate formats as empty text and only the time would remain.
void ShowWholeDay(platform::DBDateTimeEditEh* start, platform::DBDateTimeEditEh* end, const QDate& day) {
    const QString text = day.toString(QStringLiteral("yyyy-MM-dd"));
    start->setText(text + QStringLiteral(" 00:00:00"));
    end->setText(text + QStringLiteral(" 23:59:59"));
}

// Either argument may be null. The handlers fall into separate loops because those that run before
// an action have another type. A handler newly used by a form has to be listed here too if it
// captures the form.
void UnhookHandlers(platform::ClientDataSet* dataSet, TDataView* view) {
    if (dataSet) {
        for (platform::ClientDataSet::Handler* handler :
             {&dataSet->afterOpen, &dataSet->afterClose, &dataSet->afterInsert, &dataSet->afterEdit,
              &dataSet->afterPost, &dataSet->afterCancel, &dataSet->afterDelete, &dataSet->afterScroll,
              &dataSet->onStateChange})
            *handler = nullptr;
        for (platform::ClientDataSet::BeforeHandler* handler :
             {&dataSet->beforeInsert, &dataSet->beforeEdit, &dataSet->beforePost, &dataSet->beforeDelete})
            *handler = nullptr;
        dataSet->onDataChange = nullptr;
    }
    if (view && view->DS) view->DS->onStateChange = nullptr;
}

bool IsEnterKey(const QKeyEvent* event) {
    // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool IsInside(const QWidget* container, const QWidget* w) {
    // isAncestorOf is false for the widget itself, hence the separate comparison. A null on either
    // side gives false.
    return container && w && (w == container || container->isAncestorOf(w));
}

bool IsInGrid(const QWidget* focus) {
    // Starts at the focused widget and climbs, so an editor opened inside a grid counts as well as
    // the grid itself.
    for (const QWidget* w = focus; w; w = w->parentWidget())
        if (qobject_cast<const platform::DBGridEh*>(w)) return true;
    return false;
}

void PostAndAppendNext(platform::ClientDataSet* dataSet) {
    // Read before posting, because a successful post ends the insert state. A posted new row is
    // followed by another, a posted edit is not, and a failed post stays on its row.
    const bool inserting = dataSet->state() == platform::DataSetState::Insert;
    if (dataSet->tryPost() && inserting) dataSet->append();
}

QTabWidget* NewPageControl(QWidget* parent, const QString& objectName) {
    auto* pages = new QTabWidget(parent);
    pages->setObjectName(objectName);
    // Keeps the tabs out of the Tab order, so the focus moves between the controls on the page.
    pages->setFocusPolicy(Qt::NoFocus);
    return pages;
}

std::pair<QWidget*, TDataView*> NewDataViewPage(QTabWidget* pages, const QString& pageName, const QString& caption,
                                                const QString& viewName, platform::ClientDataSet* dataSet) {
    auto* page = new QWidget;
    page->setObjectName(pageName);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TDataView(page, viewName);
    layout->addWidget(view);
    view->SetDataSet(dataSet);
    // The page has no parent until here, where the tab widget takes ownership. It is added last,
    // when it is complete, since the first page added becomes the current one.
    pages->addTab(page, caption);
    return {page, view};
}

void OnClick(QAbstractButton* button, const std::function<void()>& handler) {
    // The button is the connection's context, so the copied handler goes with it. The handler must
    // not be empty, and whatever it captures has to outlive the button. A second call adds a
    // handler and doesn't replace the first.
    QObject::connect(button, &QAbstractButton::clicked, button, [handler] { handler(); });
}

QWidget* NewPage(QTabWidget* pages, const QString& pageName, const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(pageName);
    NewFormLayout(page);
    pages->addTab(page, caption);
    return page;
}
