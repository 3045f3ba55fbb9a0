#pragma once
// A host main window as the module sees it: the published properties, ResetSearch, and a log
// of the notification events it received. Plus a far side that answers queries from a table.

#include "udm_BasicData.h"
#include "uhostcontext.h"

#include <platform/clientdataset.h>
#include <platform/hostmessage.h>
#include <remote/remoteserver.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>

class FakeHost : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(quintptr GlobalCdsAddr READ globalCdsAddr)
    Q_PROPERTY(quintptr GlobalValueAddr READ globalValueAddr)
    Q_PROPERTY(QDateTime ServerDateTime READ serverDateTime)
public:
    struct Message {
        int number;
        QObject* form;
    };

    quintptr globalCdsAddr() const { return reinterpret_cast<quintptr>(&dataSets); }
    quintptr globalValueAddr() const { return reinterpret_cast<quintptr>(&values); }
    QDateTime serverDateTime() const { return QDateTime::currentDateTime(); }

    Q_INVOKABLE void ResetSearch(QObject* grid) {
        searchResets << QPointer<QObject>(grid);
        ++searchResetCount;
    }

    void addValue(const QString& name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        values << e;
    }
    platform::ClientDataSet* addDataSet(const QString& name, const QStringList& fields, const QList<QVariantList>& rows) {
        auto* cds = new platform::ClientDataSet(this);
        cds->setObjectName(name);
        QList<platform::FieldDef> defs;
        for (const QString& f : fields)
            defs << platform::FieldDef{f, platform::FieldType::String, false, false};
        cds->createDataSet(defs);
        for (const QVariantList& row : rows) {
            cds->append();
            for (int i = 0; i < row.size(); ++i)
                cds->setValue(fields[i], row[i]);
            cds->post();
        }
        cds->mergeChangeLog();
        dataSets << cds;
        return cds;
    }

    QList<Message> messages;
    QList<QPointer<QObject>> searchResets;
    int searchResetCount = 0;
    QList<QObject*> dataSets;
    QList<QWidget*> values;

protected:
    bool event(QEvent* e) override {
        if (platform::HostMessageEvent::isHostMessage(e)) {
            messages << Message{int(e->type()), static_cast<platform::HostMessageEvent*>(e)->form()};
            return true;
        }
        return QMainWindow::event(e);
    }
};

// Answers every query with the rows given for it (or no rows), and records the text.
class TableServer : public platform::RemoteServer {
public:
    platform::RowSet result;
    QStringList queries;

    platform::RowSet query(const QString& sql, int) override {
        queries << sql;
        return result;
    }
    qint64 execute(const QString&, int) override { return 0; }
    platform::ApplyResult apply(const platform::ApplyRequest&) override { return {}; }
    void startTransaction() override {}
    void commit() override {}
    void rollback() override {}
    bool inTransaction() const override { return false; }
    QDateTime serverTime() override { return QDateTime::currentDateTime(); }
};

inline platform::ClientDataSet* makeDataSet(QObject* parent, const QList<platform::FieldDef>& defs,
                                            const QList<QVariantList>& rows) {
    auto* cds = new platform::ClientDataSet(parent);
    cds->createDataSet(defs);
    for (const QVariantList& row : rows) {
        cds->append();
        for (int i = 0; i < row.size(); ++i)
            cds->setFieldValue(i, row[i]);
        cds->post();
    }
    cds->mergeChangeLog();
    return cds;
}

inline void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
