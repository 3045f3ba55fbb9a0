/*
 * Forms the main window around the MDI area: menus, toolbar, status bar, search box and the global
 * data a login publishes. Forms report themselves through host messages; event() turns these into
 * the list of open forms and the current form, on which the menus, toolbar and status bar depend.
 * Toolbar actions work on the current form, its data set or its data view, and run inside
 * guarded(), which shows errors as messages. publish() hands over the data sets and values, and
 * setSession() unlocks the module menus. The server's time is kept as an offset to the local
 * clock.
 */
#include "hostmainwindow.h"

#include "hostsession.h"
#include "modulemenu.h"

#include "frame_DataView.h"
#include "ufrm_Basic.h"

#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridprinter.h>
#include <platform/hostmessage.h>
#include <platform/messageservice.h>
#include <remote/remoteserver.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

using platform::HostMessageEvent;
using platform::MessageService;

namespace {
const QString kCaption = QStringLiteral("结算系统");
// The server clock is read again this often; in between it is followed on the local clock.
constexpr int kClockSyncMs = 5 * 60 * 1000;

// Shared by the buttons and the actions behind them, so that both follow one rule. A missing,
// closed or read-only data set allows nothing.
bool allows(const platform::ClientDataSet* cds, platform::Operation op) {
    return cds && cds->active() && !cds->readOnly() && cds->allowedOperations().testFlag(op);
}
}  // namespace

HostMainWindow::HostMainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(kCaption);
    m_area = new QMdiArea(this);
    m_area->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(m_area);
    connect(m_area, &QMdiArea::subWindowActivated, this, [this] {
        refreshStatus();
        refreshToolbar();
    });

    // Created stopped; publish() starts it once a login has delivered its data.
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(kClockSyncMs);
    connect(m_clockTimer, &QTimer::timeout, this, [this] { syncServerTime(); });

    // The toolbar has to exist and carry its object name before restoreState() below, because Qt
    // matches saved toolbar positions by that name.
    buildMenus();
    refreshToolbar();
    QSettings settings(QStringLiteral("balance"), QStringLiteral("balance-host"));
    // Without usable saved geometry, as on a first start, the window opens at 1200 by 800.
    if (!restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray())) resize(1200, 800);
    restoreState(settings.value(QStringLiteral("window/state")).toByteArray());
}

HostMainWindow::~HostMainWindow() = default;

QObject* HostMainWindow::mdiAreaObject() const {
    return m_area;
}

QDateTime HostMainWindow::serverDateTime() const {
    // If the server reads 10:00:05 when the local clock reads 10:00:00, the offset is 5000 ms and
    // is added to every later local time. A change of the local clock therefore shows here until
    // the next sync.
    return QDateTime::currentDateTime().addMSecs(m_serverOffsetMs);
}

QAction* HostMainWindow::addTool(const QString& name, const QString& text, void (HostMainWindow::*slot)()) {
    // The bar is looked up by object name, so buildMenus() must create and name it before the
    // first call.
    QToolBar* bar = findChild<QToolBar*>(QStringLiteral("WorkToolBar"));
    QAction* a = bar->addAction(text);
    // Named, so that scripts can press them: click main.tbQuery
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, slot] { guarded([this, slot] { (this->*slot)(); }); });
    return a;
}

void HostMainWindow::buildMenus() {
    QMenu* system = menuBar()->addMenu(QStringLiteral("系统(&S)"));
    // 退出 ends the program, also under a script (where closing the window alone does not).
    QAction* exit = system->addAction(QStringLiteral("退出(&X)"), this, [this] {
        guarded([this] {
            if (close()) QCoreApplication::quit();
        });
    });
    exit->setObjectName(QStringLiteral("actExit"));

    for (const QString& subsystem : ModuleMenu::subsystems()) {
        QMenu* menu = menuBar()->addMenu(subsystem);
        // Module menus stay grey until setSession() receives a session.
        menu->setEnabled(false);
        for (const ModuleMenuEntry& e : ModuleMenu::entries()) {
            if (e.subsystem != subsystem) continue;
            QAction* a = menu->addAction(e.caption);
            a->setObjectName(e.formName);
            // The lambda needs its own copy of the name, since the click comes long after this
            // loop has ended. The menu code is looked up at click time, when a session can exist.
            const QString formName = e.formName;
            connect(a, &QAction::triggered, this, [this, formName] {
                guarded([this, formName] {
                    if (m_session) m_session->exec(m_session->menuCode(formName));
                });
            });
        }
        m_moduleMenus.append(menu);
    }

    m_windowMenu = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    refreshWindowMenu();

    auto* bar = addToolBar(QStringLiteral("工作"));
    bar->setObjectName(QStringLiteral("WorkToolBar"));
    addTool(QStringLiteral("tbQuery"), QStringLiteral("查询"), &HostMainWindow::onQuery);
    addTool(QStringLiteral("tbSave"), QStringLiteral("保存"), &HostMainWindow::onSave);
    m_appendAction = addTool(QStringLiteral("tbAppend"), QStringLiteral("新增"), &HostMainWindow::onAppend);
    m_deleteAction = addTool(QStringLiteral("tbDelete"), QStringLiteral("删除"), &HostMainWindow::onDelete);
    addTool(QStringLiteral("tbPrint"), QStringLiteral("打印"), &HostMainWindow::onPrint);
    addTool(QStringLiteral("tbExport"), QStringLiteral("导出"), &HostMainWindow::onExport);
    bar->addSeparator();
    m_searchBox = new QLineEdit(bar);
    m_searchBox->setObjectName(QStringLiteral("SearchBox"));
    m_searchBox->setPlaceholderText(QStringLiteral("查找"));
    m_searchBox->setMaximumWidth(200);
    m_searchBox->setEnabled(false);
    // Enter in the box leads to the same onFind() as the button, with the same error handling.
    connect(m_searchBox, &QLineEdit::returnPressed, this, [this] { guarded([this] { onFind(); }); });
    bar->addWidget(m_searchBox);
    addTool(QStringLiteral("tbFind"), QStringLiteral("查找"), &HostMainWindow::onFind);
    bar->addSeparator();
    addTool(QStringLiteral("tbClose"), QStringLiteral("关闭"), &HostMainWindow::onCloseForm);

    // Named, so that scripts can read them: expect-text main.StatusForm 帐户管理
    m_loginLabel = new QLabel(this);
    m_loginLabel->setObjectName(QStringLiteral("StatusLogin"));
    m_formLabel = new QLabel(this);
    m_formLabel->setObjectName(QStringLiteral("StatusForm"));
    statusBar()->addWidget(m_formLabel, 1);
    statusBar()->addPermanentWidget(m_loginLabel);
}

// Takes the data sets over: as children of this window they are deleted with it, no longer with
// their former owner. The labels must be built before the login text at the end, which reads its
// three parts back through globalValue().
void HostMainWindow::publish(const QList<platform::ClientDataSet*>& dataSets, const QMap<QString, QString>& values,
                             const QDateTime& serverTime) {
    for (platform::ClientDataSet* cds : dataSets) {
        cds->setParent(this);
        m_dataSets.append(cds);
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        // A hidden label per value: the module reads objectName and "text".
        auto* label = new QLabel(it.value(), this);
        label->setObjectName(it.key());
        label->setVisible(false);
        m_values.append(label);
    }
    // An invalid time leaves the previous offset in place.
    if (serverTime.isValid()) m_serverOffsetMs = QDateTime::currentDateTime().msecsTo(serverTime);
    m_clockTimer->start();
    m_loginLabel->setText(QStringLiteral("%1  %2(%3)")
                              .arg(globalValue(QStringLiteral("site")), globalValue(QStringLiteral("employeeName")),
                                   globalValue(QStringLiteral("employeeCode"))));
}

// Ignores case, so two values must not differ by case alone. The text is read from the label at
// each call, so a later change to the label is seen; an unknown name gives an empty string.
QString HostMainWindow::globalValue(const QString& name) const {
    for (QWidget* w : m_values)
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w->property("text").toString();
    return QString();
}

// The window stores the pointer and uses it for module clicks and clock syncs. Passing null greys
// the module menus and stops both uses.
void HostMainWindow::setSession(HostSession* session) {
    m_session = session;
    for (QMenu* m : m_moduleMenus) m->setEnabled(session != nullptr);
}

void HostMainWindow::syncServerTime() {
    if (!m_session || !m_session->connection()) return;
    try {
        // The offset is assigned after serverTime() has returned, so a failing call cannot leave a
        // half-made value.
        m_serverOffsetMs = QDateTime::currentDateTime().msecsTo(m_session->connection()->serverTime());
    } catch (...) {
        // Keep following the last known offset; the next request will report the connection.
    }
}

void HostMainWindow::ResetSearch(QObject* grid) {
    // An object that is not a DBGridEh counts as no grid: the search text is cleared and the box
    // disabled.
    m_searchGrid = qobject_cast<platform::DBGridEh*>(grid);
    if (m_searchBox) {
        m_searchBox->clear();
        m_searchBox->setEnabled(m_searchGrid != nullptr);
    }
    // A form names its grid when its work context changes.
    refreshToolbar();
}

// Leaves out forms that were destroyed without a FormClosed message. The result is a separate
// list, so callers may close forms while they loop over it.
QList<Tfrm_Basic*> HostMainWindow::forms() const {
    QList<Tfrm_Basic*> list;
    for (const QPointer<Tfrm_Basic>& f : m_forms)
        if (f) list.append(f);
    return list;
}

// The form list and m_current are updated first, because the three refresh calls at the end read
// them. A repeated FormCreated does not list a form twice. Closing the current form also drops its
// grid from the search; closing another form leaves the search alone.
bool HostMainWindow::event(QEvent* e) {
    if (HostMessageEvent::isHostMessage(e)) {
        auto* message = static_cast<HostMessageEvent*>(e);
        auto* form = qobject_cast<Tfrm_Basic*>(message->form());
        switch (message->message()) {
        case HostMessageEvent::FormCreated:
            if (form && !m_forms.contains(form)) m_forms.append(form);
            break;
        case HostMessageEvent::FormActivated:
            m_current = form;
            break;
        case HostMessageEvent::FormClosed:
            m_forms.removeAll(form);
            if (m_current == form) {
                m_current = nullptr;
                ResetSearch(nullptr);
            }
            break;
        default:
            break;
        }
        refreshWindowMenu();
        refreshStatus();
        refreshToolbar();
        e->accept();
        return true;
    }
    return QMainWindow::event(e);
}

void HostMainWindow::closeEvent(QCloseEvent* e) {
    // The forms close without asking from here on.
    for (Tfrm_Basic* form : forms()) {
        // sendEvent() delivers at once and does not take ownership, so an event on the stack is
        // enough. Each form has received the notice before closeAllSubWindows() starts closing
        // them; a posted event would come too late.
        HostMessageEvent closing(HostMessageEvent::HostClosing, form);
        QCoreApplication::sendEvent(form, &closing);
    }
    m_area->closeAllSubWindows();
    QSettings settings(QStringLiteral("balance"), QStringLiteral("balance-host"));
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/state"), saveState());
    // The close is accepted in every case, which lets the exit action go on to quit().
    e->accept();
}

void HostMainWindow::refreshWindowMenu() {
    if (!m_windowMenu) return;
    // The menu is rebuilt from scratch each time, so titles, check marks and the set of forms
    // match the present state.
    m_windowMenu->clear();
    m_windowMenu->addAction(QStringLiteral("层叠"), m_area, &QMdiArea::cascadeSubWindows);
    m_windowMenu->addAction(QStringLiteral("平铺"), m_area, &QMdiArea::tileSubWindows);
    m_windowMenu->addSeparator();
    for (Tfrm_Basic* form : forms()) {
        QAction* a = m_windowMenu->addAction(form->windowTitle().isEmpty() ? form->objectName() : form->windowTitle());
        a->setCheckable(true);
        a->setChecked(form == m_current);
        // The form may be gone by the time its entry is clicked. The QPointer is then null and the
        // click does nothing.
        QPointer<Tfrm_Basic> target = form;
        connect(a, &QAction::triggered, this, [this, target] {
            guarded([this, target] {
                if (auto* sub = target ? qobject_cast<QMdiSubWindow*>(target->parentWidget()) : nullptr)
                    m_area->setActiveSubWindow(sub);
            });
        });
    }
}

void HostMainWindow::refreshStatus() {
    if (m_formLabel) m_formLabel->setText(m_current ? m_current->windowTitle() : QString());
}

// Presses the form's own button, so the form's own handler does the work. False means that there
// was no form, no such button, or a disabled one. saveCurrent() follows the same pattern.
bool HostMainWindow::queryCurrent() {
    if (!m_current || !m_current->QueryButton() || !m_current->QueryButton()->isEnabled()) return false;
    m_current->QueryButton()->click();
    return true;
}

bool HostMainWindow::saveCurrent() {
    if (!m_current || !m_current->SaveButton() || !m_current->SaveButton()->isEnabled()) return false;
    m_current->SaveButton()->click();
    return true;
}

// Follows one data set at a time. refreshToolbar() calls this on every refresh and is itself run
// by the two signals connected below, so the early return keeps a connection from being removed
// and remade while its own signal is being handled.
void HostMainWindow::watchDataSet(platform::ClientDataSet* cds) {
    if (m_watched == cds && !m_watchConnections.isEmpty()) return;
    for (const QMetaObject::Connection& c : m_watchConnections) disconnect(c);
    m_watchConnections.clear();
    m_watched = cds;
    if (!cds) return;
    // Opening and closing change what the buttons may do.
    m_watchConnections << connect(cds, &platform::ClientDataSet::stateChanged, this, [this] { refreshToolbar(); })
                       << connect(cds, &platform::ClientDataSet::wasReset, this, [this] { refreshToolbar(); });
}

void HostMainWindow::refreshToolbar() {
    platform::ClientDataSet* cds = m_current ? m_current->CurrentDataSet() : nullptr;
    // Watching comes with each refresh, so a switch to another form or data set moves the signal
    // connections along.
    watchDataSet(cds);
    if (m_appendAction) m_appendAction->setEnabled(allows(cds, platform::Operation::Insert));
    if (m_deleteAction) m_deleteAction->setEnabled(allows(cds, platform::Operation::Delete));
}

// Messages carry the current form's title, or the program's caption when no form is current or its
// title is empty.
QString HostMainWindow::errorCaption() const {
    return m_current && !m_current->windowTitle().isEmpty() ? m_current->windowTitle() : kCaption;
}

// Abort is a silent stop and shows nothing. Any other exception becomes a warning, after which the
// caller carries on as if the work had returned, so a result has to be passed out through a
// captured variable, as HostApplication::notify() does. In nested calls the innermost one reports
// the error.
void HostMainWindow::guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const platform::Abort&) {
    } catch (const std::exception& e) {
        MessageService::instance().warning(QStringLiteral("详细：") + QString::fromUtf8(e.what()), errorCaption());
    } catch (...) {
        MessageService::instance().warning(QStringLiteral("详细：未知错误"), errorCaption());
    }
}

bool HostMainWindow::appendCurrent() {
    platform::ClientDataSet* cds = m_current ? m_current->CurrentDataSet() : nullptr;
    if (!allows(cds, platform::Operation::Insert)) return false;
    cds->append();
    return true;
}

bool HostMainWindow::deleteCurrent() {
    platform::ClientDataSet* cds = m_current ? m_current->CurrentDataSet() : nullptr;
    // The question is asked only when there is a record and deleting is allowed. A "no" gives the
    // same false as a refusal.
    if (!allows(cds, platform::Operation::Delete) || cds->isEmpty()) return false;
    if (!MessageService::instance().confirm(QStringLiteral("详细：确定要删除当前记录吗？"), m_current->windowTitle()))
        return false;
    cds->deleteRecord();
    return true;
}

bool HostMainWindow::printCurrent() {
    TDataView* view = m_current ? m_current->CurrentDataView() : nullptr;
    if (!view || !view->DataViewPrint) return false;
    // The page header is set before each preview, so it shows the title of the form being printed.
    view->DataViewPrint->setPageHeader(m_current->windowTitle());
    view->DataViewPrint->preview(this);
    return true;
}

// Writes to a file the caller names and sets the error text when there is no grid. onExport()
// instead gives the view the form's title and does nothing without a grid.
bool HostMainWindow::exportCurrent(const QString& file, QString* error) {
    TDataView* view = m_current ? m_current->CurrentDataView() : nullptr;
    if (!view || !view->DataViewGrid) {
        *error = QStringLiteral("当前窗体没有可导出的表格");
        return false;
    }
    return view->ExportTo(file, error);
}

void HostMainWindow::onExport() {
    TDataView* view = m_current ? m_current->CurrentDataView() : nullptr;
    if (view && view->DataViewGrid) view->Export(m_current->windowTitle());
}

// The search is given the current row as its starting point, and a hit becomes the new current
// row, so repeated calls move on from match to match. Without a hit the current row stays where it
// is.
bool HostMainWindow::findNext(const QString& text) {
    if (!m_searchGrid || text.isEmpty()) return false;
    const int row = m_searchGrid->findRowContaining(text, -1, m_searchGrid->currentRow());
    if (row < 0) return false;
    m_searchGrid->setCurrentRow(row);
    return true;
}

void HostMainWindow::onFind() {
    if (!m_searchBox->isEnabled()) return;
    // With an empty box that lacks the focus, the button merely puts the cursor there. With text
    // or focus it searches, and findNext() turns down an empty text.
    if (m_searchBox->hasFocus() || !m_searchBox->text().isEmpty())
        findNext(m_searchBox->text());
    else
        m_searchBox->setFocus();
}

void HostMainWindow::onCloseForm() {
    // Goes by the MDI area's active window and not by m_current, which changes when the FormClosed
    // message arrives.
    if (QMdiSubWindow* sub = m_area->activeSubWindow()) sub->close();
}
