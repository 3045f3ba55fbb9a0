/*
 * Colours boxes by their read-only state, using an application-wide event filter for each watched
 * form. Watcher reacts to read-only changes below its root and, at the root's first show, goes
 * through the boxes that are already read-only. Both ways lead to ApplyReadOnlyLook, which asks
 * readOnlyState and sets the palette.
 */
#include "ureadonlylook.h"

#include <platform/dbcheckboxeh.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dblookupcomboboxeh.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <optional>

namespace {

// No value means a kind of widget without a read-only state. That differs from false: such a
// widget is left alone, while false brings back the edit colour.
std::optional<bool> readOnlyState(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->isReadOnly();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return s->isReadOnly();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w)) return m->isReadOnly();
    if (auto* t = qobject_cast<const QTextEdit*>(w)) return t->isReadOnly();
    if (auto* l = qobject_cast<const platform::DBLookupComboboxEh*>(w)) return l->isReadOnly();
    if (auto* c = qobject_cast<const platform::DBComboBoxEh*>(w)) return c->isReadOnly();
    if (auto* b = qobject_cast<const platform::DBCheckBoxEh*>(w)) return b->isReadOnly();
    return std::nullopt;
}

class Watcher : public QObject {
public:
    // The root is the parent and frees the watcher with itself.
    explicit Watcher(QWidget* root) : QObject(root), m_root(root) { qApp->installEventFilter(this); }
    ~Watcher() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || !m_root) return false;
        auto* w = static_cast<QWidget*>(watched);
        // Ancestry is tested when the event arrives, so boxes added to the form later are covered
        // too.
        if (event->type() == QEvent::ReadOnlyChange && m_root->isAncestorOf(w)) {
            // A look-up's line edit speaks for the whole box.
            auto* combo = qobject_cast<QComboBox*>(w->parentWidget());
            ApplyReadOnlyLook(combo && combo->lineEdit() == w ? combo : w);
        } else if (event->type() == QEvent::Show && w == m_root && !m_seen) {
            // Boxes made read-only before the form existed on screen.
            m_seen = true;
            for (QWidget* child : m_root->findChildren<QWidget*>())
                if (readOnlyState(child).value_or(false)) ApplyReadOnlyLook(child);
        }
        // The watcher only looks on; true here would keep the event from its widget.
        return false;
    }

private:
    QPointer<QWidget> m_root;
    bool m_seen = false;
};

}  // namespace

bool IsReadOnlyBox(const QWidget* box) {
    return box && readOnlyState(box).value_or(false);
}

void ApplyReadOnlyLook(QWidget* box) {
    if (!box) return;
    const std::optional<bool> readOnly = readOnlyState(box);
    if (!readOnly) return;
    QWidget* panel = box->parentWidget() ? box->parentWidget() : box;
    QPalette palette = box->palette();
    // The edit colour comes from the application's palette because the box's own Base may already
    // hold the panel colour from an earlier call.
    const QBrush field =
        *readOnly ? panel->palette().brush(QPalette::Window) : QApplication::palette(box).brush(QPalette::Base);
    // Only the active and inactive groups change, so a disabled box keeps its disabled colour.
    palette.setBrush(QPalette::Active, QPalette::Base, field);
    palette.setBrush(QPalette::Inactive, QPalette::Base, field);
    box->setPalette(palette);
    // A combo box draws its text in its own line edit.
    if (auto* combo = qobject_cast<QComboBox*>(box); combo && combo->lineEdit()) combo->lineEdit()->setPalette(palette);
}

void WatchReadOnlyLook(QWidget* root) {
    if (root) new Watcher(root);
}
