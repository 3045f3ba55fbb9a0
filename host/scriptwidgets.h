#pragma once
// What a script line does to the widgets and reads from them, the way a clerk does and sees
// it: typing goes to the widget that has the keyboard focus, mouse actions land on the
// widget under the pointer (a grid cell's viewport, or the frozen columns' overlay), and
// texts are read as shown. Every function here fails its step by throwing StepFailure with
// a reason in the clerk's language.

#include <QString>
#include <QStringList>
#include <stdexcept>

class QObject;
class QWidget;

namespace platform {
class ClientDataSet;
class DBGridEh;
}  // namespace platform

namespace scriptwidgets {

class StepFailure : public std::runtime_error {
public:
    explicit StepFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

[[noreturn]] void fail(const QString& text);

// A form by objectName ("main" is the main window), visible ones first.
QWidget* findForm(QWidget* main, const QString& name);
QWidget* requireForm(QWidget* main, const QString& name);
// "FORM", "FORM.COMPONENT" or "FORM.FRAME.COMPONENT".
QObject* resolve(QWidget* main, const QString& target);

platform::ClientDataSet* dataSetOf(QObject* o);
platform::DBGridEh* gridOf(QObject* o);
// A 1-based row number in 1..count.
int rowNumber(const QString& text, int count);

void setValue(QObject* o, const QString& value);
void click(QObject* o);
void pressKey(QObject* o, const QString& keyText);
// Types the text key by key into the widget that has the focus inside the component (a
// grid's open cell editor), or into the component after giving it the focus. On a grid the
// first key opens the current cell's editor with its text selected, as a typed key does.
void typeText(QObject* o, const QString& text);

enum class Mouse { Click, DoubleClick, Move };
// On the middle of a widget (a tab page: shows it; a button: presses it).
void mouseOnWidget(QObject* o, Mouse action);
// On a grid cell: 0-based row; the field's column, or the first visible one when empty.
// The cell is scrolled into view first.
void mouseOnCell(platform::DBGridEh* grid, int row, const QString& field, Mouse action);

// The text a clerk reads on the component (edits, labels, boxes, memos, buttons, forms).
QString shownText(QObject* o);
// Items in order: of a combo box, a list or tree (its first column), a tab widget's pages.
QStringList itemsOf(QObject* o);
// enabled|disabled|visible|hidden|readonly|editable; an unknown word fails the step.
bool hasState(QObject* o, const QString& state);
// The keyboard focus is on the component or inside it (a grid's cell editor).
bool hasFocus(QObject* o);

}  // namespace scriptwidgets
