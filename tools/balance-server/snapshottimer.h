#pragma once
// Takes the ledger's monthly balance snapshot when it falls due, for as long as
// the server runs.

#include <QObject>
#include <QDateTime>
#include <QTimer>

namespace bsrv {
class ServerCore;
}

class SnapshotTimer : public QObject {
    Q_OBJECT
public:
    SnapshotTimer(bsrv::ServerCore& core, QObject* parent = nullptr);
    void start();

private:
    void arm();
    void fire();

    bsrv::ServerCore& m_core;
    QTimer m_timer;
    QDateTime m_due;
};
