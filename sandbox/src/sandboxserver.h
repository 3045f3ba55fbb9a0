#pragma once
// The provider's addresses on one loopback HTTP port:
//   GET  /wallet/pay?WIDout_trade_no=K1;K2&WIDtotal_fee=X          wallet cashier page
//   GET  /gateway/pay?...&out_trade_no=K&product_fee=X...           goods gateway: answers the redirect argument
//   GET  /tiaozhuan.aspx?token=T                                    goods cashier page (the redirect page)
//   GET  /RZYLInterface/qryYLUrl.do?&out_trade_no=K&product_fee=X   bank card recharge URL: redirects to its page
//   GET  /unionpay/pay?order=T                                      bank card cashier page
//   GET  /TenPayInterface/getStatus.do?partner=P&&key=S&&guid=G     "0" paid, "-1" unknown, "-2" query failed,
//                                                                   "-3" wrong parameters, "1" not paid yet
//   POST /order/pay, /order/cancel (id=T); GET /order?id=T          paying, cancelling, the result page
//   GET  /sandbox/order?guid=G, GET /sandbox/stats, POST /sandbox/resend?id=T,
//   POST /sandbox/outage?on=1                                       for tests and the benchmark

#include <QAbstractHttpServer>
#include <QUrl>

#include "notifier.h"
#include "orders.h"

class SandboxServer : public QAbstractHttpServer {
public:
    SandboxServer(QUrl notifyUrl, QByteArray secret, int maxAttempts);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    OrderBook m_orders;
    Notifier m_notifier;
    bool m_statusOutage = false;
};
