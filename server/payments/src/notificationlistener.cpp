#include "bpay/notificationlistener.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <stdexcept>

#include "bpay/paymentbook.h"
#include "bstore/database.h"

Q_DECLARE_LOGGING_CATEGORY(lcPayments)

namespace bpay {

namespace {

class NotifyServer : public QAbstractHttpServer {
public:
    explicit NotifyServer(PaymentBook& book) : m_book(book) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QHttpServerResponder responder = makeResponder(request, socket);
        if (request.url().path() != QLatin1String(NotificationListener::kPath)) {
            responder.write(QByteArrayLiteral("fail: no such service\n"), "text/plain; charset=utf-8",
                            QHttpServerResponder::StatusCode::NotFound);
            return true;
        }
        if (request.method() != QHttpServerRequest::Method::Post) {
            responder.write(QByteArrayLiteral("fail: POST only\n"), "text/plain; charset=utf-8",
                            QHttpServerResponder::StatusCode::MethodNotAllowed);
            return true;
        }
        const Verdict v = m_book.receive(request.body());
        // "success" is what the provider waits for; anything else it reports, and after a
        // 503 it sends the notification again.
        const QByteArray text = v.accepted() ? QByteArrayLiteral("success\n") : "fail: " + v.message.toUtf8() + '\n';
        responder.write(text, "text/plain; charset=utf-8", QHttpServerResponder::StatusCode(v.httpStatus()));
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    PaymentBook& m_book;
};

}  // namespace

struct NotificationListener::Worker {
    QThread thread;
    std::unique_ptr<bstore::Database> db;
    std::unique_ptr<PaymentBook> book;
    NotifyServer* server = nullptr;  // lives in `thread`
    QTimer* expiry = nullptr;
    QObject* context = nullptr;
};

NotificationListener::NotificationListener(ListenerOptions options) : m_options(std::move(options)) {}

NotificationListener::~NotificationListener() {
    if (!m_worker) return;
    if (!m_worker->context) {
        m_worker->thread.quit();
        m_worker->thread.wait();
        return;
    }
    QObject* context = m_worker->context;
    QMetaObject::invokeMethod(
        context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    m_worker->thread.quit();
    m_worker->thread.wait();
}

quint16 NotificationListener::start() {
    if (const QString problem = secretProblem(m_options.secret); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    m_worker = std::make_unique<Worker>();
    Worker& w = *m_worker;
    bstore::OpenOptions open;
    open.create = false;
    open.busyTimeout = std::chrono::milliseconds(m_options.busyTimeoutMs);
    w.db = std::make_unique<bstore::Database>(m_options.databasePath.toStdString(), open);
    if (!w.db->hasSchema()) throw std::runtime_error("payments: the database has no settlement tables");
    w.book = std::make_unique<PaymentBook>(*w.db, m_options.secret);
    w.thread.setObjectName(QStringLiteral("payments"));
    w.thread.start();

    // Everything the thread owns hangs under one context object made on that thread.
    quint16 port = 0;
    QString error;
    QObject* anchor = new QObject;
    anchor->moveToThread(&w.thread);
    QMetaObject::invokeMethod(
        anchor,
        [&, anchor] {
            w.context = anchor;
            w.server = new NotifyServer(*w.book);
            w.server->setParent(anchor);
            port = w.server->listen(m_options.address, m_options.port);
            if (port == 0) {
                error = QStringLiteral("payments: cannot listen on %1:%2")
                            .arg(m_options.address.toString())
                            .arg(m_options.port);
                return;
            }
            PaymentBook* book = w.book.get();
            auto sweep = [book] {
                try {
                    book->expireUnpaid();
                } catch (const std::exception& e) {
                    qCWarning(lcPayments, "expiring unpaid orders failed: %s", e.what());
                }
            };
            sweep();
            w.expiry = new QTimer(anchor);
            QObject::connect(w.expiry, &QTimer::timeout, anchor, sweep);
            w.expiry->start(m_options.expiryIntervalMs);
        },
        Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    qCInfo(lcPayments, "payment notifications on %s:%u%s", qPrintable(m_options.address.toString()), unsigned(port),
           kPath);
    return port;
}

}  // namespace bpay
