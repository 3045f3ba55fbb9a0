/*
 * Carries out single script actions on live Qt widgets and reads back what they show. A dotted
 * target is first turned into an object by resolve(), and that object is then handed to one of the
 * setting, typing, mouse or reading functions, which pick their behaviour by trying casts in a
 * fixed order. No state is kept here between calls; what links one action to the next is the
 * widgets themselves, above all the keyboard focus that focus() moves and keyTarget() follows. A
 * step that cannot be done leaves through fail(), whose exception skips the rest of the action.
 */
#include "scriptwidgets.h"

#include "frame_DataView.h"

#include <platform/clientdataset.h>
#include <platform/dbcheckboxeh.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbnumberediteh.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <functional>

using platform::ClientDataSet;
using platform::DBGridEh;

namespace scriptwidgets {

// Declared noreturn in the header, so functions that return a value may end with a call to it and
// callers need no return after a failed check.
void fail(const QString& text) {
    throw StepFailure(text);
}

namespace {

// The result says whether the word was understood, not whether it means checked. "OFF" gives true
// with *on set to false; "maybe" gives false and leaves *on untouched.
bool parseCheck(const QString& value, bool* on) {
    const QString v = value.toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("checked") ||
        v == QLatin1String("on") || v == QStringLiteral("是")) {
        *on = true;
        return true;
    }
    if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("unchecked") ||
        v == QLatin1String("off") || v == QStringLiteral("否")) {
        *on = false;
        return true;
    }
    return false;
}

// fromString() must match the whole text, so each format accepts one length of input. "2024-03-05
// 14:30" fails the first format and matches the second, with seconds 0; a bare date becomes
// midnight. If no format fits, the result is invalid and the caller has to test for it.
QDateTime parseDateTime(const QString& text) {
    for (const char* format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd"}) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(format));
        if (t.isValid()) return t;
    }
    return QDateTime();
}

// The window is activated as well because setFocus() in an inactive window only takes effect once
// that window becomes active.
void focus(QWidget* w) {
    w->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
}

// Never returns null. The text in what is UTF-8 and completes the error sentence after the quoted
// object name.
QWidget* widgetOf(QObject* o, const char* what) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) fail(QStringLiteral("\"%1\"%2").arg(o->objectName(), QString::fromUtf8(what)));
    return w;
}

void needEnabled(QWidget* w) {
    if (!w->isEnabled()) fail(QStringLiteral("组件\"%1\"不可用").arg(w->objectName()));
}

// The widget keys go to: the focus inside the component (a grid's cell editor), else the
// component itself once it has the focus.
QWidget* keyTarget(QWidget* w) {
    // Asks the window for its own focus child, which it remembers even while it is not the active
    // window; QApplication::focusWidget() would be null then.
    QWidget* inside = w->window()->focusWidget();
    if (inside && (inside == w || w->isAncestorOf(inside))) return inside;
    focus(w);
    inside = w->window()->focusWidget();
    // The focus is read again because the widget may have passed it to a child or refused it. With
    // a refusal the keys still go to the component itself, so the result is never null.
    return inside && (inside == w || w->isAncestorOf(inside)) ? inside : w;
}

// A menu text or button caption as shown: "退出(&X)" reads 退出(X).
QString withoutMnemonic(QString text) {
    // A doubled && stands for a real ampersand, so it is parked as character 1 while the single
    // ones are removed. "A&&B(&C)" becomes "A&B(C)"; without the parking the real ampersand would
    // be lost too.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// Qt has one key code per letter, that of the capital, so 'c' maps to Key_A + 2, which is Key_C.
// The case is carried by the text sent along with the key.
Qt::Key keyOfCharacter(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 'a' && u <= 'z') return Qt::Key(Qt::Key_A + (u - 'a'));
    if (u >= 0x20 && u < 0x7f) return Qt::Key(u);  // digits, capitals and punctuation have their own codes
    return Qt::Key_unknown;                        // the text carries it, as an input method delivers Chinese
}

// Returns false when the object has no read-only notion, and then *readOnly is not set. The
// platform's own combo types are asked before the general QComboBox, so a new specific type
// belongs above the general one it derives from. A plain combo box without a line edit counts as
// not read-only.
bool readOnlyFlag(QObject* o, bool* readOnly) {
    if (auto* g = gridOf(o)) {
        // A grid without a data set has nothing to write to, so it counts as read-only; the null
        // test must also come before cds->readOnly().
        ClientDataSet* cds = g->dataSet();
        *readOnly = !g->editable() || !cds || cds->readOnly();
    } else if (auto* lookup = qobject_cast<platform::DBLookupComboboxEh*>(o)) {
        *readOnly = lookup->isReadOnly();
    } else if (auto* keyed = qobject_cast<platform::DBComboBoxEh*>(o)) {
        *readOnly = keyed->isReadOnly();
    } else if (auto* check = qobject_cast<platform::DBCheckBoxEh*>(o)) {
        *readOnly = check->isReadOnly();
    } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
        *readOnly = edit->isReadOnly();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(o)) {
        *readOnly = spin->isReadOnly();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(o)) {
        *readOnly = memo->isReadOnly();
    } else if (auto* rich = qobject_cast<QTextEdit*>(o)) {
        *readOnly = rich->isReadOnly();
    } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
        *readOnly = combo->lineEdit() && combo->lineEdit()->isReadOnly();
    } else {
        return false;
    }
    return true;
}

// The point is in the target's own coordinates, so callers must compute it from the same widget
// they pass, for views the viewport.
void sendMouse(QWidget* target, QPoint at, Mouse action) {
    switch (action) {
    case Mouse::Click:
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
        break;
    case Mouse::DoubleClick:
        // What a double click delivers: press, release, double-click, release.
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at);
        break;
    case Mouse::Move: {
        // Sent to the widget itself: a move over it reaches it and its event filters whether or
        // not the offscreen pointer could be placed there.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent() delivers at once and does not take ownership, which is why the event can
        // live on the stack; postEvent() would need one from the heap.
        QApplication::sendEvent(target, &move);
        break;
    }
    }
}

}  // namespace

// Several widgets can share an object name, for example a form still in memory after closing and a
// newly shown one. The search therefore runs on past a hidden match, and the first hidden one is
// returned only if none is visible. Null means no match.
QWidget* findForm(QWidget* main, const QString& name) {
    if (name == QLatin1String("main")) return main;
    QWidget* hidden = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() != name) continue;
        if (w->isVisible()) return w;
        if (!hidden) hidden = w;
    }
    return hidden;
}

QWidget* requireForm(QWidget* main, const QString& name) {
    QWidget* form = findForm(main, name);
    if (!form) fail(QStringLiteral("窗体\"%1\"不存在").arg(name));
    return form;
}

// Each part is searched in the whole subtree of the object before it, so "F.Grid" finds Grid at
// any depth, and a frame in between is needed only to tell equal names apart. Plain QObjects match
// too, which lets a script name actions and data sets. split() yields at least one part even for
// empty text, so first() is valid.
QObject* resolve(QWidget* main, const QString& target) {
    const QStringList parts = target.split(QLatin1Char('.'));
    QObject* current = requireForm(main, parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QObject* next = current->findChild<QObject*>(parts.at(i));
        if (!next) fail(QStringLiteral("\"%1\"中没有组件\"%2\"").arg(current->objectName(), parts.at(i)));
        current = next;
    }
    return current;
}

// Returns null instead of failing when the object is of another kind; a grid may also have no data
// set, so callers must test the result.
ClientDataSet* dataSetOf(QObject* o) {
    if (auto* cds = qobject_cast<ClientDataSet*>(o)) return cds;
    if (auto* grid = qobject_cast<DBGridEh*>(o)) return grid->dataSet();
    if (auto* view = qobject_cast<TDataView*>(o)) return view->DataSet();
    return nullptr;
}

// Also serves as the test for "is this a grid" in readOnlyFlag(), typeText() and itemsOf(), so a
// data view is treated as its inner grid there.
DBGridEh* gridOf(QObject* o) {
    if (auto* grid = qobject_cast<DBGridEh*>(o)) return grid;
    if (auto* view = qobject_cast<TDataView*>(o)) return view->DataViewGrid;
    return nullptr;
}

// The result stays 1-based, while mouseOnCell() takes a 0-based row, so a caller has to subtract
// one. With count 5, "5" is accepted and "0", "6" and "x" fail; with count 0 every number fails.
int rowNumber(const QString& text, int count) {
    bool ok = false;
    const int row = text.toInt(&ok);
    if (!ok || row < 1 || row > count) fail(QStringLiteral("行号\"%1\"不在1到%2之间").arg(text).arg(count));
    return row;
}

// The branches run from specific classes to general ones, and the first cast that succeeds
// decides. Qt's setters do not emit the signals reserved for user input, such as activated,
// textEdited and editingFinished, so several branches emit them by hand; without that, handlers
// connected to them would not run.
void setValue(QObject* o, const QString& value) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w) {
        // Checked before the focus moves or a value changes. Taking the focus also makes the
        // widget that had it see a focus loss, as when a user moves on to the next field.
        needEnabled(w);
        focus(w);
    }
    if (auto* number = qobject_cast<platform::DBNumberEditEh*>(o)) {
        // Empty text skips the number check, so a script can clear the field.
        if (!value.isEmpty() && !platform::DBNumberEditEh::parse(value))
            fail(QStringLiteral("\"%1\"不是数字").arg(value));
        number->setText(value);
        Q_EMIT number->editingFinished();
    } else if (auto* stamp = qobject_cast<platform::DBDateTimeEditEh*>(o)) {
        if (!stamp->setText(value)) fail(QStringLiteral("\"%1\"不是日期时间").arg(value));
    } else if (auto* lookup = qobject_cast<platform::DBLookupComboboxEh*>(o)) {
        lookup->setText(value);
        // With a line edit the end of editing is announced there; without one, the entry that
        // setText() left current is announced as chosen.
        if (lookup->lineEdit())
            Q_EMIT lookup->lineEdit()->editingFinished();
        else
            Q_EMIT lookup->activated(lookup->currentIndex());
    } else if (auto* keyed = qobject_cast<platform::DBComboBoxEh*>(o)) {
        // The value is looked up among the items first and among the keys second, and the position
        // found is used as the index either way. With items A, B and keys 1, 2, both "B" and "2"
        // select index 1. A word found in both lists counts as an item.
        int index = int(keyed->items().indexOf(value));
        if (index < 0) index = int(keyed->keyItems().indexOf(value));
        if (index < 0) fail(QStringLiteral("\"%1\"中没有选项\"%2\"").arg(o->objectName(), value));
        keyed->setCurrentIndex(index);
        Q_EMIT keyed->activated(index);
    } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
        // The match is exact and case-sensitive. Text that is not in the list is accepted only by
        // an editable box, and no activated signal follows because no entry was picked.
        const int index = combo->findText(value);
        if (index >= 0) {
            combo->setCurrentIndex(index);
            Q_EMIT combo->activated(index);
        } else if (combo->isEditable()) {
            combo->setEditText(value);
        } else {
            fail(QStringLiteral("\"%1\"中没有选项\"%2\"").arg(o->objectName(), value));
        }
    } else if (auto* check = qobject_cast<QAbstractButton*>(o); check && check->isCheckable()) {
        bool on = false;
        if (!parseCheck(value, &on)) fail(QStringLiteral("勾选状态只能是1或0，不是\"%1\"").arg(value));
        // click() is used rather than setChecked() so that handlers of clicked run. A button
        // already in the wanted state is left alone, since a click would flip it.
        if (check->isChecked() != on) check->click();
    } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(o)) {
        const QDateTime t = parseDateTime(value);
        if (!t.isValid()) fail(QStringLiteral("\"%1\"不是日期时间").arg(value));
        dateTime->setDateTime(t);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(o)) {
        // QAbstractSpinBox has no setter for a value, so it goes through the property that
        // QSpinBox and QDoubleSpinBox both declare; for the integer one Qt converts the double.
        spin->setProperty("value", value.toDouble());
    } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
        edit->setText(value);
        Q_EMIT edit->textEdited(value);
        Q_EMIT edit->editingFinished();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(o)) {
        memo->setPlainText(value);
    } else if (auto* rich = qobject_cast<QTextEdit*>(o)) {
        rich->setPlainText(value);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
        for (int i = 0; i < tabs->count(); ++i) {
            // A page can be named by its caption or by its widget's object name; the first page
            // that fits either is shown.
            if (tabs->tabText(i) == value || tabs->widget(i)->objectName() == value) {
                tabs->setCurrentIndex(i);
                return;
            }
        }
        fail(QStringLiteral("\"%1\"中没有页\"%2\"").arg(o->objectName(), value));
    } else if (o->metaObject()->indexOfProperty("text") >= 0) {
        // Reached only if the class declares a text property. Without that test setProperty()
        // would quietly add a dynamic property and the step would pass with nothing changed on
        // screen.
        o->setProperty("text", value);
    } else {
        fail(QStringLiteral("组件\"%1\"不能设置值").arg(o->objectName()));
    }
}

void click(QObject* o) {
    if (auto* action = qobject_cast<QAction*>(o)) {
        // trigger() does nothing on a disabled action, so without this check the step would seem
        // to succeed.
        if (!action->isEnabled()) fail(QStringLiteral("菜单\"%1\"不可用").arg(withoutMnemonic(action->text())));
        action->trigger();
        return;
    }
    mouseOnWidget(o, Mouse::Click);
}

void pressKey(QObject* o, const QString& keyText) {
    QWidget* w = widgetOf(o, "不能接收按键");
    // Key names follow QKeySequence notation, such as "Ctrl+S" or "F5". Only the first combination
    // is sent. The emptiness test has to come before sequence[0] is read.
    const QKeySequence sequence = QKeySequence::fromString(keyText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown)
        fail(QStringLiteral("不认识的按键\"%1\"").arg(keyText));
    Qt::Key key = sequence[0].key();
    // What a keyboard's Enter key sends.
    if (key == Qt::Key_Enter) key = Qt::Key_Return;
    QTest::keyClick(keyTarget(w), key, sequence[0].keyboardModifiers());
}

void typeText(QObject* o, const QString& text) {
    QWidget* w = widgetOf(o, "不能输入文字");
    needEnabled(w);
    // A grid is exempt from the read-only refusal and receives the keys itself. A component for
    // which readOnlyFlag() knows no such state is treated as writable.
    bool readOnly = false;
    if (!gridOf(o) && readOnlyFlag(o, &readOnly) && readOnly)
        fail(QStringLiteral("组件\"%1\"是只读的").arg(w->objectName()));
    for (QChar c : text) {
        // Each key goes where the focus is now: the first one typed on a grid opens the
        // cell's editor, and the rest go into it.
        QTest::sendKeyEvent(QTest::Click, keyTarget(w), keyOfCharacter(c), QString(c), Qt::NoModifier);
    }
}

void mouseOnWidget(QObject* o, Mouse action) {
    QWidget* w = widgetOf(o, "不能用鼠标操作");
    // A page of a tab widget: clicking it shows it.
    if (action == Mouse::Click) {
        // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
        // grandparent. Returning here, before the enabled check, lets a disabled page be shown as
        // well.
        if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
                tabs->setCurrentWidget(w);
                return;
            }
        }
    }
    // Hovering is allowed over disabled widgets, for instance to bring up a hint, and leaves the
    // focus where it is; clicks need an enabled widget.
    if (action != Mouse::Move) needEnabled(w);
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && action == Mouse::Click) {
        // Hidden buttons too, like the forms' query buttons.
        button->click();
        return;
    }
    if (action != Mouse::Move) focus(w);
    // A grid or list takes the mouse on its viewport, in the middle of what it shows.
    QWidget* target = w;
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) target = view->viewport();
    sendMouse(target, target->rect().center(), action);
}

// Finds the column, scrolls the cell into view, chooses the view that covers it, and only then
// measures and clicks. The row is 0-based, but the error text gives row + 1, the number a script
// uses.
void mouseOnCell(DBGridEh* grid, int row, const QString& field, Mouse action) {
    int column = -1;
    if (field.isEmpty()) {
        for (int c : grid->displayOrder()) {
            if (grid->columnVisible(c)) {
                column = c;
                break;
            }
        }
    } else {
        // A field with no column leaves -1 for the shared check below, as does an empty field name
        // on a grid with no visible column. A column that exists but is hidden gets its own
        // message.
        column = grid->columnOfField(field);
        if (column >= 0 && !grid->columnVisible(column))
            fail(QStringLiteral("表格\"%1\"的列\"%2\"没有显示").arg(grid->objectName(), field));
    }
    if (column < 0) fail(QStringLiteral("表格\"%1\"中没有列\"%2\"").arg(grid->objectName(), field));
    if (action != Mouse::Move) needEnabled(grid);
    const QModelIndex index = grid->model()->index(row, column);
    // Must come before visualRect(), which measures in viewport coordinates at the current scroll
    // position.
    grid->scrollTo(index);
    // Frozen columns lie under their overlay, which takes the mouse there.
    QAbstractItemView* view = grid;
    if (auto* frozen = qobject_cast<QAbstractItemView*>(grid->frozenView());
        frozen && grid->frozenCols() > 0 && frozen->isVisible() &&
        !static_cast<QTableView*>(frozen)->isColumnHidden(column))
        view = frozen;
    // The index was made by the grid's model, so the frozen overlay can locate the cell only
    // because it shows that same model.
    const QRect cell = view->visualRect(index);
    // An index outside the model has an invalid rectangle, so a wrong row ends here too instead of
    // clicking somewhere else.
    if (!cell.isValid() || !view->viewport()->rect().intersects(cell))
        fail(QStringLiteral("表格\"%1\"第%2行的单元格不在可见区域").arg(grid->objectName()).arg(row + 1));
    if (action != Mouse::Move) focus(grid);
    // Aims at the middle of the visible part. In a viewport 200 wide, a cell covering 180 to 279
    // has its own centre at 229, outside; the visible part, 180 to 199, gives 189.
    sendMouse(view->viewport(), view->viewport()->rect().intersected(cell).center(), action);
}

QString shownText(QObject* o) {
    if (auto* action = qobject_cast<QAction*>(o)) return withoutMnemonic(action->text());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(o))
        return spin->text();  // the line as shown, with the display format when it has no focus
    if (auto* combo = qobject_cast<QComboBox*>(o)) return combo->currentText();
    // displayText() respects the echo mode, so a password field reads as its mask characters.
    if (auto* edit = qobject_cast<QLineEdit*>(o)) return edit->displayText();
    if (auto* label = qobject_cast<QLabel*>(o)) {
        const QString t = label->text();
        // An AutoText label is treated as rich when Qt would guess so. "<b>5</b>" then reads as 5,
        // while a label set to plain text keeps its tags.
        const bool rich =
            label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(t));
        return rich ? QTextDocumentFragment::fromHtml(t).toPlainText() : t;
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(o)) return memo->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(o)) return rich->toPlainText();
    if (auto* button = qobject_cast<QAbstractButton*>(o)) return withoutMnemonic(button->text());
    if (auto* box = qobject_cast<QGroupBox*>(o)) return box->title();
    if (auto* tabs = qobject_cast<QTabWidget*>(o))
        return tabs->currentIndex() >= 0 ? withoutMnemonic(tabs->tabText(tabs->currentIndex())) : QString();
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->windowTitle().isEmpty())
        return w->windowTitle();  // a form: its caption
    fail(QStringLiteral("组件\"%1\"没有文字").arg(o->objectName()));
}

QStringList itemsOf(QObject* o) {
    QStringList items;
    if (auto* combo = qobject_cast<QComboBox*>(o)) {
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
        for (int i = 0; i < tabs->count(); ++i) items << withoutMnemonic(tabs->tabText(i));
    } else if (auto* view = qobject_cast<QAbstractItemView*>(o); view && !gridOf(o)) {
        // Lists and trees: the first column, a tree's nodes in the order they are drawn.
        const QAbstractItemModel* model = view->model();
        // A std::function is used because the lambda calls itself. Each node is listed before its
        // children: A with child A1, followed by B, gives A, A1, B. Collapsed branches are
        // included, and a view without a model gives an empty list.
        const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; model && r < model->rowCount(parent); ++r) {
                const QModelIndex index = model->index(r, 0, parent);
                items << index.data().toString();
                walk(index);
            }
        };
        walk(QModelIndex());
    } else {
        fail(QStringLiteral("组件\"%1\"没有选项").arg(o->objectName()));
    }
    return items;
}

bool hasState(QObject* o, const QString& state) {
    const QString s = state.toLower();
    QWidget* w = qobject_cast<QWidget*>(o);
    auto* action = qobject_cast<QAction*>(o);
    if (!w && !action) fail(QStringLiteral("\"%1\"不是界面组件").arg(o->objectName()));
    // For widgets both answers include the parents: a control in a disabled group is disabled, and
    // one on a closed form is hidden.
    const bool enabled = w ? w->isEnabled() : action->isEnabled();
    const bool visible = w ? w->isVisible() : action->isVisible();
    if (s == QLatin1String("enabled")) return enabled;
    if (s == QLatin1String("disabled")) return !enabled;
    if (s == QLatin1String("visible")) return visible;
    if (s == QLatin1String("hidden")) return !visible;
    if (s == QLatin1String("readonly") || s == QLatin1String("editable")) {
        bool readOnly = false;
        if (!readOnlyFlag(o, &readOnly)) fail(QStringLiteral("组件\"%1\"没有只读状态").arg(o->objectName()));
        // The two words are not opposites: a disabled widget that is not read-only answers false
        // to both.
        return s == QLatin1String("readonly") ? readOnly : (enabled && !readOnly);
    }
    fail(QStringLiteral("状态只能是enabled、disabled、visible、hidden、readonly或editable，不是\"%1\"").arg(state));
}

bool hasFocus(QObject* o) {
    QWidget* w = widgetOf(o, "不能有焦点");
    QWidget* focused = QApplication::focusWidget();
    // No widget has the application's focus while none of its windows is active, so the window's
    // remembered focus child is used. If another window does hold the focus, that one decides and
    // the answer is false.
    if (!focused) focused = w->window()->focusWidget();
    return focused && (focused == w || w->isAncestorOf(focused));
}

}  // namespace scriptwidgets
