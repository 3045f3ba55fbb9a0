#pragma once
// The base of every menu form: an MDI child's content that tells the host about its life
// (1127 created, 1124 activated, 1125 closed; 1126 from the host = host closing), keeps the
// right code and the work context the host's toolbar drives, binds its client data sets to
// the host connection, moves the focus with Enter, and asks before unsaved edits are lost.

#include "balance_framework_export.h"
#include "frame_DataView.h"

#include <platform/clientdataset.h>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>

class QMdiArea;
class QMdiSubWindow;
class QKeyEvent;

namespace platform {
class DBGridEh;
}

class BALANCE_FRAMEWORK_EXPORT Tfrm_Basic : public QWidget {
    Q_OBJECT
public:
    static inline const QString UnsavedQuestion = QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？");

    explicit Tfrm_Basic(QWidget* parent = nullptr);
    ~Tfrm_Basic() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    // "101": RightFlag1 and RightFlag3 set. A missing character counts as not "1".
    void SetRightCode(const QString& code);
    bool RightFlag1() const { return m_rightFlag1; }
    bool RightFlag2() const { return m_rightFlag2; }
    bool RightFlag3() const { return m_rightFlag3; }

    // The module variable that holds the single instance; cleared when the form closes.
    void SetInstanceVar(Tfrm_Basic** var);
    template <class T>
    void SetInstanceVar(T** var) {
        m_clearInstance = [var, this] {
            if (*var == this) *var = nullptr;
        };
    }
    template <class T>
    void SetInstanceVar(QPointer<T>* var) {
        m_clearInstance = [var, this] {
            if (var->data() == this) *var = nullptr;
        };
    }
    bool HasInstanceVar() const { return bool(m_clearInstance); }

    // What the host's toolbar and search act on. A different data view resets the host's
    // search to its grid (or to nothing).
    void SetWorkContext(TDataView* dataView, platform::ClientDataSet* dataSet, QAbstractButton* queryButton,
                        QAbstractButton* saveButton);
    TDataView* CurrentDataView() const { return m_dataView; }
    platform::ClientDataSet* CurrentDataSet() const { return m_dataSet; }
    QAbstractButton* QueryButton() const { return m_queryButton; }
    QAbstractButton* SaveButton() const { return m_saveButton; }

    bool HostClosing() const { return m_hostClosing; }

    // Binds every client data set the form owns to the host connection. Derived forms call
    // it (through InitializeForm) once their components exist; the first show does it too.
    void BindDataSets();
    // Activation: notifies the host (unless it is closing) and resets its search.
    void FormActivate();
    // Puts the form into an MDI area the way the host shows module forms: maximised, system
    // menu and maximise box only.
    QMdiSubWindow* ShowInMdiArea(QMdiArea* area);
    static Qt::WindowFlags MdiChildFlags();

    // Enter handling on the form's controls; true when the key was consumed.
    bool BasicKeyDown(QKeyEvent* event);
    // The keys of a list form with edit boxes beside its grid: in an in-place editor of `grid`
    // `gridRule` decides; in the grid itself the grid's own keys apply; Enter in one of
    // `chainBoxes` while the grid's data set edits commits the box, posts and starts the next
    // record when it was a new one; elsewhere the Enter rules. True when the key was consumed.
    bool ListKeyDown(QKeyEvent* event, platform::DBGridEh* grid, const std::function<bool(QKeyEvent*)>& gridRule,
                     std::initializer_list<QWidget*> chainBoxes = {});
    // The next control of the form in tab order after `from` (wrapping), or null.
    QWidget* NextControl(QWidget* from) const;

protected:
    // Runs the base creation steps that need the derived form's components.
    virtual void InitializeForm();
    // Key preview: every key pressed in the form's controls comes here first. The default
    // applies the Enter rules; return true to swallow the key.
    virtual bool FormKeyDown(QKeyEvent* event);
    // The close question; false keeps the form open.
    virtual bool FormCloseQuery();

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void sendToHost(int message);
    void resetHostSearch();
    void closeDataSets(bool clientOnly);

    bool m_hostClosing = false;
    bool m_rightFlag1 = false, m_rightFlag2 = false, m_rightFlag3 = false;
    bool m_initialized = false;
    bool m_closed = false;
    QPointer<TDataView> m_dataView;
    QPointer<platform::ClientDataSet> m_dataSet;
    QPointer<QAbstractButton> m_queryButton;
    QPointer<QAbstractButton> m_saveButton;
    std::function<void()> m_clearInstance;
    QPointer<QObject> m_hostMainForm;
    bool m_hostHasResetSearch = false;
};
