#pragma once
// What every menu form and voucher dialog builds the same way around its own controls: the
// form's edge-to-edge layout, the top panel its work panel folds, captions beside their
// controls, buttons that Enter never presses, the site look-up, the date range box of the
// query forms, and the unhooking a form's destructor does. Captions, names and sizes stay
// with each form; only the way they are put together lives here.

#include "balance_framework_export.h"

#include <platform/clientdataset.h>
#include <platform/datasource.h>

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <tuple>
#include <utility>

class QAbstractButton;
class QBoxLayout;
class QDate;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLayout;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
}  // namespace platform

// The form's own layout: no margins, no spacing, so the top panel sits right on the page.
BALANCE_FRAMEWORK_EXPORT QVBoxLayout* NewFormLayout(QWidget* form);

// Return or the keypad's Enter, whatever the modifiers.
BALANCE_FRAMEWORK_EXPORT bool IsEnterKey(const QKeyEvent* event);

// Whether `w` is `container` or lies inside it.
BALANCE_FRAMEWORK_EXPORT bool IsInside(const QWidget* container, const QWidget* w);

// Whether `focus` lies in a data grid (the grid itself or one of its in-place editors).
BALANCE_FRAMEWORK_EXPORT bool IsInGrid(const QWidget* focus);

// The Enter rule of the edit boxes under a grid: posts the record being edited and, when it was a
// new one, starts the next. A refused post keeps the record (its check has shown the message).
BALANCE_FRAMEWORK_EXPORT void PostAndAppendNext(platform::ClientDataSet* dataSet);

enum class TopPanelStyle {
    // Styled frame; the work panel floats over its top-left corner, above the 14 px the
    // content layout leaves free at the top.
    Corner,
    // Raised frame; the work panel has a line of its own above the content.
    Strip,
};

// The top panel under its design name, appended to the form's layout, with its work panel;
// `content` (no parent yet) becomes the layout the panel's controls go into.
BALANCE_FRAMEWORK_EXPORT std::pair<QFrame*, TWorkPanel*> NewTopPanel(QVBoxLayout* formLayout, const QString& objectName,
                                                                     TopPanelStyle style, QLayout* content);

// A caption beside its control: the caption in (row, column), the control right of it over
// `columnSpan` columns. A memo's caption is given Qt::AlignTop. The caption shares the
// control's parent.
BALANCE_FRAMEWORK_EXPORT QLabel* AddCaptioned(QGridLayout* grid, int row, int column, const QString& caption,
                                              QWidget* control, int columnSpan = 1,
                                              Qt::Alignment captionAlignment = {});
// The same along a row: the caption, then the control.
BALANCE_FRAMEWORK_EXPORT QLabel* AddCaptioned(QBoxLayout* row, const QString& caption, QWidget* control);

// A button under its design name that Enter never presses (Enter moves the focus on in
// these forms). Qt::NoFocus for a panel button the host's toolbar presses, Qt::ClickFocus for
// a voucher's (no tab stop), Qt::StrongFocus for one that is a tab stop.
BALANCE_FRAMEWORK_EXPORT QPushButton* NewButton(QWidget* parent, const QString& objectName, const QString& caption,
                                                Qt::FocusPolicy focus);
// The same with its click handler; a hidden button is one the host's toolbar presses.
BALANCE_FRAMEWORK_EXPORT QPushButton* NewButton(QWidget* parent, const QString& objectName, const QString& caption,
                                                Qt::FocusPolicy focus, const std::function<void()>& onClick,
                                                bool hidden = false);

// Field values in one go: {{"BL_OPEN", 1}, {"CENTER_NAME", site}}.
BALANCE_FRAMEWORK_EXPORT void SetFields(platform::ClientDataSet* dataSet,
                                        std::initializer_list<std::pair<const char*, QVariant>> values);
// The button's click runs the handler.
BALANCE_FRAMEWORK_EXPORT void OnClick(QAbstractButton* button, const std::function<void()>& handler);
// A voucher's buttons at the right of a line of their own.
BALANCE_FRAMEWORK_EXPORT QHBoxLayout* NewButtonRow(std::initializer_list<QPushButton*> buttons);

// One column of a site look-up's drop-down: its title and width in pixels.
struct SiteColumn {
    QString title;
    int width = 0;
};
// A site look-up under its design name: it keeps and shows SITE_NAME; its drop-down shows
// SITE_CODE, SITE_NAME and SUPERIOR_SITE under the form's titles.
BALANCE_FRAMEWORK_EXPORT platform::DBLookupComboboxEh* NewSiteLookup(QWidget* parent, const QString& objectName,
                                                                     const SiteColumn& code, const SiteColumn& name,
                                                                     const SiteColumn& superior);

// The date range box of a query form: the group box with its caption, and 开始 and 结束 boxes
// wide enough for a whole date and time, under their design names.
BALANCE_FRAMEWORK_EXPORT std::tuple<QGroupBox*, platform::DBDateTimeEditEh*, platform::DBDateTimeEditEh*>
NewDateRangeBox(QWidget* parent, const QString& objectName, const QString& caption, const QString& startName,
                const QString& endName);
// The whole of one day: from 00:00:00 to 23:59:59.
BALANCE_FRAMEWORK_EXPORT void ShowWholeDay(platform::DBDateTimeEditEh* start, platform::DBDateTimeEditEh* end,
                                           const QDate& day);

// One line per data-aware control: its design name, and the field it shows when it has a data
// source ("WATCH_MONEY" on DataSource1); `format` is the display format of number boxes.
template <class Control>
Control* NewControl(QWidget* parent, const QString& objectName, platform::DataSource* source = nullptr,
                    const QString& field = QString(), const QString& format = QString()) {
    auto* control = new Control(parent);
    control->setObjectName(objectName);
    if constexpr (requires { control->setDataSource(source); })
        if (source) {
            control->setDataSource(source);
            control->setDataField(field);
        }
    if constexpr (requires { control->setDisplayFormat(format); })
        if (!format.isEmpty()) control->setDisplayFormat(format);
    return control;
}

// A client data set under its design name, owned by the form (so the base binds it to the host
// connection); `readOnly` for a list the form only shows.
inline platform::ClientDataSet* NewDataSet(QObject* owner, const QString& objectName, bool readOnly = false) {
    auto* dataSet = new platform::ClientDataSet(owner);
    dataSet->setObjectName(objectName);
    if (readOnly) dataSet->setReadOnly(true);
    return dataSet;
}

// A drop-down list of fixed choices under its design name, the first one chosen.
template <class Combo>
Combo* NewChoices(QWidget* parent, const QString& objectName, const QStringList& items) {
    auto* combo = new Combo(parent);
    combo->setObjectName(objectName);
    combo->addItems(items);
    combo->setCurrentIndex(0);
    return combo;
}

// A page of its own appended to the page control; its layout has no margins.
BALANCE_FRAMEWORK_EXPORT QWidget* NewPage(QTabWidget* pages, const QString& pageName, const QString& caption);

// A page control under its design name that takes no focus of its own.
BALANCE_FRAMEWORK_EXPORT QTabWidget* NewPageControl(QWidget* parent, const QString& objectName);
// A page holding only a data view over `dataSet`, appended to the page control.
BALANCE_FRAMEWORK_EXPORT std::pair<QWidget*, TDataView*> NewDataViewPage(QTabWidget* pages, const QString& pageName,
                                                                         const QString& caption,
                                                                         const QString& viewName,
                                                                         platform::ClientDataSet* dataSet);

// For a form's destructor: the base class closes the form's data sets after the form's own
// members are gone, and closing, cancelling and scrolling fire the data set's handlers and the
// state change of the view's source. Clears all of them, so none of the form's runs then.
BALANCE_FRAMEWORK_EXPORT void UnhookHandlers(platform::ClientDataSet* dataSet, TDataView* view);
