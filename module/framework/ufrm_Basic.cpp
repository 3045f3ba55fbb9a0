/*
 * Runs a form's life between its host and its data sets. The constructor reports to the host and
 * hooks the application's key events; the first show binds the data sets, since a derived form's
 * components exist only by then. Key presses pass from the event filter to the virtual key
 * handler, which moves the focus on Enter or drops untouched rows on Escape. Closing asks about
 * pending changes, then closes the data sets, tells the host and clears the instance variable, in
 * that order. The work context is held in guarded pointers, so a destroyed view or button reads as
 * null.
 */
#include "ufrm_Basic.h"
#include "formscaffold.h"
#include "uformservices.h"
#include "ureadonlylook.h"

#include "frame_DataView.h"
#include "udm_BasicData.h"
#include "uhostcontext.h"

#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>
#include <platform/hostmessage.h>
#include <platform/messageservice.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextEdit>

using platform::ClientDataSet;
using platform::HostMessageEvent;

Tfrm_Basic::Tfrm_Basic(QWidget* parent) : QWidget(parent) {
    // The host hears of the form before anything else happens.
    sendToHost(HostMessageEvent::FormCreated);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    m_hostMainForm = HostMainForm();
    // Looked up once by its exact normalized signature; a host without such a method is simply
    // never asked to reset its search.
    m_hostHasResetSearch = m_hostMainForm && m_hostMainForm->metaObject()->indexOfMethod(
                                                 QMetaObject::normalizedSignature("ResetSearch(QObject*)")) >= 0;
    // Installed on the application, so it sees the events of every widget in the process;
    // eventFilter has to pick out this form's own keys.
    qApp->installEventFilter(this);
    WatchReadOnlyLook(this);
}

Tfrm_Basic::~Tfrm_Basic() {
    if (qApp) qApp->removeEventFilter(this);
    // Covers a form destroyed without a close; after a normal close the data sets are already
    // inactive and are skipped.
    closeDataSets(false);
}

// Delivery is synchronous: the host has handled the message when this returns. For FormCreated
// that is during the base constructor, when the derived part of the form does not exist yet.
void Tfrm_Basic::sendToHost(int message) {
    QObject* host = HostMainForm();
    if (!host) return;
    HostMessageEvent e(message, this);
    QCoreApplication::sendEvent(host, &e);
}

// Characters other than "1" clear their flag, so "01" gives false, true, false and an empty code
// clears all three.
void Tfrm_Basic::SetRightCode(const QString& code) {
    m_rightFlag1 = code.size() > 0 && code[0] == QLatin1Char('1');
    m_rightFlag2 = code.size() > 1 && code[1] == QLatin1Char('1');
    m_rightFlag3 = code.size() > 2 && code[2] == QLatin1Char('1');
}

// The variable is cleared only if it still points to this form, so one already holding a newer
// form is left alone. It must still exist when the form closes.
void Tfrm_Basic::SetInstanceVar(Tfrm_Basic** var) {
    m_clearInstance = [var, this] {
        if (*var == this) *var = nullptr;
    };
}

void Tfrm_Basic::SetWorkContext(TDataView* dataView, ClientDataSet* dataSet, QAbstractButton* queryButton,
                                QAbstractButton* saveButton) {
    // Compared before the pointer is overwritten. Setting the same view again with other buttons
    // leaves the host's search as it is.
    const bool changed = dataView != m_dataView.data();
    m_dataView = dataView;
    m_dataSet = dataSet;
    m_queryButton = queryButton;
    m_saveButton = saveButton;
    if (changed) resetHostSearch();
}

void Tfrm_Basic::resetHostSearch() {
    if (!m_hostHasResetSearch || !m_hostMainForm) return;
    QObject* grid = m_dataView ? static_cast<QObject*>(m_dataView->DataViewGrid) : nullptr;
    QMetaObject::invokeMethod(m_hostMainForm, "ResetSearch", Q_ARG(QObject*, grid));
}

void Tfrm_Basic::BindDataSets() {
    platform::RemoteServer* server = dm_BasicData ? dm_BasicData->HostConnection : nullptr;
    for (ClientDataSet* ds : findChildren<ClientDataSet*>()) ds->setRemoteServer(server);
}

void Tfrm_Basic::InitializeForm() {
    // Set first, so a derived form that calls this early does not have it run again by showEvent.
    m_initialized = true;
    BindDataSets();
    // After the form's own handlers: an appended row nobody touched can then go quietly.
    for (ClientDataSet* ds : findChildren<ClientDataSet*>()) AppendedRows::Watch(ds);
}

void Tfrm_Basic::FormActivate() {
    if (!m_hostClosing) sendToHost(HostMessageEvent::FormActivated);
    resetHostSearch();
}

Qt::WindowFlags Tfrm_Basic::MdiChildFlags() {
    return Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
           Qt::WindowCloseButtonHint;
}

QMdiSubWindow* Tfrm_Basic::ShowInMdiArea(QMdiArea* area) {
    QMdiSubWindow* sub = area->addSubWindow(this, MdiChildFlags());
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(windowTitle());
    connect(this, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
    connect(sub, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                // Only the step from inactive to active counts; maximising a window that is
                // already active changes its state but has the active bit on both sides.
                if (!(oldState & Qt::WindowActive) && (newState & Qt::WindowActive)) FormActivate();
            });
    sub->showMaximized();
    return sub;
}

bool Tfrm_Basic::event(QEvent* e) {
    if (int(e->type()) == HostMessageEvent::HostClosing) {
        m_hostClosing = true;
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void Tfrm_Basic::showEvent(QShowEvent* e) {
    if (!m_initialized) InitializeForm();
    QWidget::showEvent(e);
}

void Tfrm_Basic::changeEvent(QEvent* e) {
    // A form shown as its own window (not inside an MDI area) activates with that window.
    if (e->type() == QEvent::ActivationChange && isWindow() && isActiveWindow()) FormActivate();
    QWidget::changeEvent(e);
}

// Stops with null once the chain is back at the start. Controls with a focus proxy are passed over
// because they hand the focus to another widget; the guard ends a walk that never returns to its
// start.
QWidget* Tfrm_Basic::NextControl(QWidget* from) const {
    QWidget* start = from ? from : const_cast<Tfrm_Basic*>(this);
    QWidget* w = start;
    // The focus chain runs through the whole window; keep to this form's controls.
    for (int guard = 0; guard < 10000; ++guard) {
        w = w->nextInFocusChain();
        if (!w || w == start) return nullptr;
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy())
            return w;
    }
    return nullptr;
}

static bool isMemoOrGrid(QWidget* w) {
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) return true;
    // A grid, or the in-place editor inside one.
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<QAbstractItemView*>(p)) return true;
    return false;
}

bool Tfrm_Basic::BasicKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape drops an appended row nobody has touched, as a data grid does.
        bool dropped = false;
        // The call stands left of the "or" so that it runs for every data set, even after one has
        // dropped its row.
        for (ClientDataSet* ds : findChildren<ClientDataSet*>()) dropped = AppendedRows::DropUntouched(*ds) || dropped;
        return dropped;
    }
    if (!IsEnterKey(event)) return false;
    // The keypad's Enter carries its own modifier; without removing it, that key would not count
    // as plain Enter.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    QWidget* focus = QApplication::focusWidget();
    if (focus && !isAncestorOf(focus)) focus = nullptr;
    if (focus && isMemoOrGrid(focus)) {
        // In a memo or grid plain Enter belongs to the widget, and only Ctrl+Enter moves on.
        if (mods != Qt::ControlModifier) return false;
        if (QWidget* next = NextControl(focus)) next->setFocus(Qt::TabFocusReason);
        // A memo would also put a line break in; the key is spent.
        return qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus);
    }
    if (mods != Qt::NoModifier) return false;
    if (QWidget* next = NextControl(focus)) next->setFocus(Qt::TabFocusReason);
    // The focus has moved, but the key is not consumed: it still reaches the control it was
    // pressed in.
    return false;
}

bool Tfrm_Basic::FormKeyDown(QKeyEvent* event) {
    return BasicKeyDown(event);
}

bool Tfrm_Basic::ListKeyDown(QKeyEvent* event, platform::DBGridEh* grid,
                             const std::function<bool(QKeyEvent*)>& gridRule,
                             std::initializer_list<QWidget*> chainBoxes) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != grid && grid->isAncestorOf(focus)) return gridRule(event);
    if (IsInGrid(focus)) return false;
    ClientDataSet* ds = grid->dataSet();
    if (IsEnterKey(event) && ds && ds->isEditing())
        for (QWidget* box : chainBoxes)
            if (IsInside(box, focus)) {
                // The box's text must be in its field before the post, or the record would be
                // stored without what was just typed.
                SaveChanges::CommitFocusedControl(this);
                PostAndAppendNext(ds);
                return true;
            }
    return BasicKeyDown(event);
}

bool Tfrm_Basic::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Seen once, on its way to the focused control of this form.
        QWidget* focus = QApplication::focusWidget();
        // An unhandled key travels on to the parent widgets and passes this filter again; matching
        // only the focused widget keeps the rules from running twice. With no focus widget, the
        // form itself is the target.
        const bool target =
            (focus && w == focus && isAncestorOf(focus)) || (!focus && w == this) || (focus == this && w == this);
        if (target && FormKeyDown(static_cast<QKeyEvent*>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool Tfrm_Basic::FormCloseQuery() {
    if (m_hostClosing) return true;
    for (ClientDataSet* ds : findChildren<ClientDataSet*>()) {
        // A row still in edit counts too (a tick made from the keyboard, a box being typed in),
        // except an appended row nobody touched.
        const bool unposted = ds->active() && ds->isEditing() && ds->modified() && !AppendedRows::IsUntouched(*ds);
        // Posted changes count through the change log, an open edit through `unposted`. The
        // question comes once per changed data set, so two of them ask twice, and the first
        // refusal keeps the form open.
        if (!ds->active() || (ds->changeCount() == 0 && !unposted)) continue;
        const auto answer = platform::MessageService::instance().show(
            UnsavedQuestion, windowTitle(), platform::MessageService::Icon::Question,
            platform::MessageService::Buttons::OkCancel, platform::MessageService::Button::Cancel);
        if (answer != platform::MessageService::Button::Ok) return false;
    }
    return true;
}

void Tfrm_Basic::closeDataSets(bool) {
    for (ClientDataSet* ds : findChildren<ClientDataSet*>()) {
        if (!ds->active()) continue;
        try {
            // An edit still open is discarded, not posted. The catch matters because the
            // destructor also comes through here, where an escaping exception would end the
            // program; it also lets the remaining data sets close.
            if (ds->isEditing()) ds->cancel();
            ds->close();
        } catch (...) {
            // Closing for good: nothing more to do with this data set.
        }
    }
}

void Tfrm_Basic::closeEvent(QCloseEvent* e) {
    // A repeated close is accepted at once, without a second question or a second FormClosed to
    // the host.
    if (m_closed) {
        e->accept();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    m_closed = true;
    closeDataSets(true);
    sendToHost(HostMessageEvent::FormClosed);
    if (m_clearInstance) m_clearInstance();
    e->accept();
}
