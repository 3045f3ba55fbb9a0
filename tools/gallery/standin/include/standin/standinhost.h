#pragma once
// The one stand-in for balance-host's main window, used by the form tests and the gallery:
// publishes the global data sets and values, the server clock and ResetSearch the way
// balance-host does, holds the MDI area the forms are shown in, and records the notifications
// the forms send it.

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

class QMdiArea;

namespace platform {
class ClientDataSet;
}

class StandInHost : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(quintptr GlobalCdsAddr READ globalCdsAddr)
    Q_PROPERTY(quintptr GlobalValueAddr READ globalValueAddr)
    Q_PROPERTY(QDateTime ServerDateTime READ serverDateTime)
    Q_PROPERTY(QObject* MdiArea READ mdiAreaObject)
public:
    struct Notice {
        int message;
        QPointer<QObject> form;
    };

    StandInHost();
    ~StandInHost() override;

    quintptr globalCdsAddr() const { return reinterpret_cast<quintptr>(&m_dataSets); }
    quintptr globalValueAddr() const { return reinterpret_cast<quintptr>(&m_values); }
    // The time set, or the clock when none was.
    QDateTime serverDateTime() const { return m_serverTime.isValid() ? m_serverTime : QDateTime::currentDateTime(); }
    void setServerDateTime(const QDateTime& time) { m_serverTime = time; }

    // Takes ownership; the data set's objectName is its global name.
    void addDataSet(platform::ClientDataSet* dataSet);
    // A global data set of text fields holding the rows given.
    platform::ClientDataSet* addDataSet(const QString& name, const QStringList& fields,
                                        const QList<QVariantList>& rows = {});
    const QList<QObject*>& dataSets() const { return m_dataSets; }
    platform::ClientDataSet* dataSet(const QString& name) const;
    // Adds the value or replaces its text.
    void setValue(const QString& name, const QString& text);
    void clearGlobals();

    QMdiArea* mdiArea() const { return m_mdi; }
    QObject* mdiAreaObject() const;

    Q_INVOKABLE void ResetSearch(QObject* grid);
    QObject* searchGrid() const { return m_searchGrid; }
    int resetSearchCalls() const { return m_resetSearchCalls; }
    // Every grid ResetSearch was called with, in order (null for "nothing").
    const QList<QPointer<QObject>>& searchResets() const { return m_searchResets; }

    const QList<Notice>& notices() const { return m_notices; }
    int noticeCount(int message) const;

protected:
    bool event(QEvent* e) override;

private:
    QList<QObject*> m_dataSets;
    QList<QWidget*> m_values;
    QDateTime m_serverTime;
    QMdiArea* m_mdi = nullptr;
    QPointer<QObject> m_searchGrid;
    int m_resetSearchCalls = 0;
    QList<QPointer<QObject>> m_searchResets;
    QList<Notice> m_notices;
};
