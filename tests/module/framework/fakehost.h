#pragma once
// The stand-in host as the framework tests read it: a log of the notification events it
// received. Plus a far side that answers queries from a table.

#include "udm_BasicData.h"
#include "uhostcontext.h"

#include <platform/clientdataset.h>
#include <platform/hostmessage.h>
#include <remote/remoteserver.h>

#include <QCoreApplication>
#include <QLineEdit>
#include "standin/standinhost.h"
#include <QPointer>

// The stand-in host, with the log the framework tests read.
class FakeHost : public StandInHost {
public:
    struct Message {
        int number;
        QObject* form;
    };

    void addValue(const QString& name, const QString& text) { setValue(name, text); }
    using StandInHost::addDataSet;
    platform::ClientDataSet* addDataSet(const QString& name, const QStringList& fields,
                                        const QList<QVariantList>& rows) {
        return StandInHost::addDataSet(name, fields, rows);
    }

    QList<Message> messages;

protected:
    bool event(QEvent* e) override {
        if (platform::HostMessageEvent::isHostMessage(e))
            messages << Message{int(e->type()), static_cast<platform::HostMessageEvent*>(e)->form()};
        return StandInHost::event(e);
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
        for (int i = 0; i < row.size(); ++i) cds->setFieldValue(i, row[i]);
        cds->post();
    }
    cds->mergeChangeLog();
    return cds;
}

inline void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
