#pragma once
// The host's MDI main window. Publishes what the module reads by name (GlobalCdsAddr,
// GlobalValueAddr, ServerDateTime, MdiArea, ResetSearch), keeps the window list and status
// bar from the forms' notifications (1127 created, 1124 activated, 1125 closed), tells every
// form 1126 before it closes them, and drives the active form's work context from its toolbar.

#include "ufrm_Basic.h"

#include <platform/dbgrideh.h>

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMenu;
class QTimer;
class HostSession;

namespace platform {
class ClientDataSet;
}

class HostMainWindow : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(quintptr GlobalCdsAddr READ globalCdsAddr)
    Q_PROPERTY(quintptr GlobalValueAddr READ globalValueAddr)
    Q_PROPERTY(QDateTime ServerDateTime READ serverDateTime)
    Q_PROPERTY(QObject* MdiArea READ mdiAreaObject)
public:
    explicit HostMainWindow(QWidget* parent = nullptr);
    ~HostMainWindow() override;

    quintptr globalCdsAddr() const { return reinterpret_cast<quintptr>(&m_dataSets); }
    quintptr globalValueAddr() const { return reinterpret_cast<quintptr>(&m_values); }
    QDateTime serverDateTime() const;
    QObject* mdiAreaObject() const;
    QMdiArea* mdiArea() const { return m_area; }

    // The grid the search box works on; null: none.
    Q_INVOKABLE void ResetSearch(QObject* grid);
    platform::DBGridEh* searchGrid() const { return m_searchGrid; }

    // Takes the login's data sets (as children) and values; the server clock is followed
    // from here on.
    void publish(const QList<platform::ClientDataSet*>& dataSets, const QMap<QString, QString>& values,
                 const QDateTime& serverTime);
    QString globalValue(const QString& name) const;
    // Enables the module menus for the session's login.
    void setSession(HostSession* session);

    Tfrm_Basic* currentForm() const { return m_current; }
    QList<Tfrm_Basic*> forms() const;

    // Toolbar actions on the current form; false when there is nothing to act on or the
    // current data set does not allow it. Errors propagate; the toolbar's slots catch them.
    bool queryCurrent();
    bool saveCurrent();
    bool appendCurrent();
    bool deleteCurrent();
    bool printCurrent();
    // Writes the current grid (xlsx, or csv for a ".csv" file); false with the reason in *error.
    bool exportCurrent(const QString& file, QString* error);
    // Moves the current row of the search grid to the next row containing the text.
    bool findNext(const QString& text);

    // Runs a slot's work so that nothing it throws reaches the event loop: an error is shown
    // ("详细：" + text, the current form's caption, warning icon); a silent abandon shows
    // nothing, as the handler that abandoned has already said why.
    void guarded(const std::function<void()>& work);
    // The caption errors of the main window's own actions are shown under.
    QString errorCaption() const;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildMenus();
    void refreshWindowMenu();
    void refreshStatus();
    void syncServerTime();
    QAction* addTool(const QString& name, const QString& text, void (HostMainWindow::*slot)());
    // 新增 and 删除 follow what the current form's data set allows.
    void refreshToolbar();
    void watchDataSet(platform::ClientDataSet* cds);
    void onQuery() { queryCurrent(); }
    void onSave() { saveCurrent(); }
    void onAppend() { appendCurrent(); }
    void onDelete() { deleteCurrent(); }
    void onPrint() { printCurrent(); }
    void onExport();
    void onFind();
    void onCloseForm();

    QMdiArea* m_area;
    QList<QObject*> m_dataSets;
    QList<QWidget*> m_values;
    qint64 m_serverOffsetMs = 0;
    QTimer* m_clockTimer;
    HostSession* m_session = nullptr;
    QList<QPointer<Tfrm_Basic>> m_forms;
    QPointer<Tfrm_Basic> m_current;
    QPointer<platform::DBGridEh> m_searchGrid;
    QPointer<platform::ClientDataSet> m_watched;
    QList<QMetaObject::Connection> m_watchConnections;
    QAction* m_appendAction = nullptr;
    QAction* m_deleteAction = nullptr;
    QMenu* m_windowMenu = nullptr;
    QList<QMenu*> m_moduleMenus;
    QLineEdit* m_searchBox = nullptr;
    QLabel* m_loginLabel = nullptr;
    QLabel* m_formLabel = nullptr;
};
