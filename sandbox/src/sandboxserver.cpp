/*
 * Answers the sandbox's HTTP requests, choosing the handler by method and path in one function.
 * Merchant addresses open an order in the shared OrderBook, and the payer then moves through
 * cashier page, pay or cancel, and result page. A payment is recorded first and then handed to the
 * notifier, which reports back through the same order. Status queries and the /sandbox addresses
 * let tests look at orders, send a notification again or simulate an outage.
 */
#include "sandboxserver.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include "pages.h"

Q_LOGGING_CATEGORY(lcSandbox, "paysandbox")

namespace {

using Status = QHttpServerResponder::StatusCode;

// Query or form fields by name. Empty pairs (the "&&" some merchants send) are skipped; the
// first of a repeated name counts.
class Fields {
public:
    explicit Fields(const QByteArray& encoded) {
        for (const QByteArray& part : encoded.split('&')) {
            if (part.isEmpty()) continue;
            const qsizetype eq = part.indexOf('=');
            // The plus signs are turned into spaces before percent decoding, so an encoded plus
            // survives: "a+b%2Bc" becomes "a b+c". Pairs are split before decoding too, which
            // keeps a %26 inside its value.
            auto decode = [](QByteArray b) { return QUrl::fromPercentEncoding(b.replace('+', ' ')); };
            const QString name = decode(eq < 0 ? part : part.left(eq));
            if (!m_values.contains(name)) m_values.insert(name, eq < 0 ? QString() : decode(part.mid(eq + 1)));
        }
    }
    // A missing field and one of blanks both come back empty, so callers need only isEmpty to
    // reject either.
    QString value(const char* name) const { return m_values.value(QString::fromLatin1(name)).trimmed(); }

private:
    QHash<QString, QString> m_values;
};

Fields queryOf(const QHttpServerRequest& r) {
    // The query is taken still encoded, because Fields does the splitting and decoding itself.
    return Fields(r.url().query(QUrl::FullyEncoded).toUtf8());
}

void html(QHttpServerResponder& out, const QByteArray& page, Status status = Status::Ok) {
    out.write(page, "text/html; charset=utf-8", status);
}

void text(QHttpServerResponder& out, const QByteArray& body, Status status = Status::Ok) {
    out.write(body, "text/plain; charset=utf-8", status);
}

void redirect(QHttpServerResponder& out, const QString& location, Status status) {
    out.write(QByteArray(), {{"Location", location.toUtf8()}, {"Content-Type", "text/plain; charset=utf-8"}}, status);
}

// Text that does not parse as money yields no value and is refused like zero or a negative amount.
bool positiveMoney(const QString& amount) {
    const auto m = bpay::moneyFromText(amount);
    return m && *m > 0;
}

QJsonObject describe(const Order& o) {
    // Indexed by the enum values, so both lists must keep the order of Order::State and
    // Order::Delivery: GaveUp is 4 and gives "gave-up". A new enumerator needs its entry here.
    static const char* const states[] = {"open", "paid", "cancelled"};
    static const char* const deliveries[] = {"none", "sending", "accepted", "refused", "gave-up"};
    return {{"id", o.id},
            {"kind", bpay::kindName(o.kind)},
            {"reference", o.reference},
            {"amount", o.amount},
            {"state", QString::fromLatin1(states[int(o.state)])},
            {"delivery", QString::fromLatin1(deliveries[int(o.delivery)])},
            {"attempts", o.attempts},
            {"answer", o.answer}};
}

}  // namespace

SandboxServer::SandboxServer(QUrl notifyUrl, QByteArray secret, int maxAttempts)
    : m_notifier(m_orders, std::move(notifyUrl), std::move(secret), maxAttempts) {}

// Each branch writes one answer and returns true, which tells the HTTP server that the request is
// dealt with. That holds for errors as well, and for unknown paths at the end.
bool SandboxServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder out = makeResponder(request, socket);
    const QString path = request.url().path();
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    const Fields q = queryOf(request);

    if (get && path == QLatin1String("/wallet/pay")) {
        const QString keys = q.value("WIDout_trade_no");
        const QString amount = q.value("WIDtotal_fee");
        if (keys.isEmpty() || !positiveMoney(amount)) {
            html(out, problemPage(QStringLiteral("订单号或金额不对，无法支付。")), Status::BadRequest);
            return true;
        }
        // Opening the same keys again finds the existing order, so reloading this address after
        // payment shows the result page.
        html(out, cashierPage(m_orders.open(bpay::OrderKind::Wallet, keys, amount)));
        return true;
    }
    if (get && path == QLatin1String("/gateway/pay")) {
        const QString key = q.value("out_trade_no");
        const QString amount = q.value("product_fee");
        if (key.isEmpty() || !positiveMoney(amount)) {
            text(out, "fail: out_trade_no or product_fee missing\n", Status::BadRequest);
            return true;
        }
        Order& o = m_orders.open(bpay::OrderKind::Goods, key, amount);
        // Set on each call, also for an order opened before, whereas the amount stays as first
        // given.
        o.remark = q.value("body");
        o.payee = q.value("ACCOUNT_NAME");
        // The token is the order's id; /tiaozhuan.aspx below takes it back to show the cashier
        // page.
        text(out, QStringLiteral("token=%1").arg(o.id).toUtf8());
        return true;
    }
    if (get && (path == QLatin1String("/tiaozhuan.aspx") || path == QLatin1String("/unionpay/pay"))) {
        // The two addresses differ only in the name of the field that carries the id. Orders are
        // looked up here, never made.
        const Order* o = m_orders.find(q.value(path.startsWith(QLatin1String("/unionpay")) ? "order" : "token"));
        if (!o) {
            html(out, problemPage(QStringLiteral("没有这个订单，请回到结算系统重新充值。")), Status::NotFound);
            return true;
        }
        html(out, cashierPage(*o));
        return true;
    }
    if (get && path == QLatin1String("/RZYLInterface/qryYLUrl.do")) {
        const QString key = q.value("out_trade_no");
        const QString amount = q.value("product_fee");
        if (key.isEmpty() || !positiveMoney(amount)) {
            html(out, problemPage(QStringLiteral("订单号或金额不对，无法支付。")), Status::BadRequest);
            return true;
        }
        const Order& o = m_orders.open(bpay::OrderKind::Bank, key, amount);
        // The id consists of letters and digits, so it needs no encoding in the address.
        redirect(out, QStringLiteral("/unionpay/pay?order=") + o.id, Status::Found);
        return true;
    }
    if (get && path == QLatin1String("/TenPayInterface/getStatus.do")) {
        const QString guid = q.value("guid");
        QByteArray answer;
        // The order of the tests decides the answer: an incomplete query gets -3 even during an
        // outage, and an outage hides whether the order exists. A cancelled order answers "1",
        // just like an open one. The HTTP status is 200 in each case, so the body alone carries
        // the result.
        if (q.value("partner").isEmpty() || q.value("key").isEmpty() || guid.isEmpty())
            answer = "-3";
        else if (m_statusOutage)
            answer = "-2";
        else if (const Order* o = m_orders.findByGuid(guid))
            answer = o->state == Order::State::Paid ? "0" : "1";
        else
            answer = "-1";
        text(out, answer);
        return true;
    }
    if (post && (path == QLatin1String("/order/pay") || path == QLatin1String("/order/cancel"))) {
        Order* o = m_orders.find(Fields(request.body()).value("id"));
        if (!o) {
            html(out, problemPage(QStringLiteral("没有这个订单。")), Status::NotFound);
            return true;
        }
        if (path.endsWith(QLatin1String("pay"))) {
            // True only for the step from open to paid, so pressing the button twice sends one
            // notification. It must come before send, which ignores orders that are not paid.
            if (m_orders.pay(*o)) {
                qCInfo(lcSandbox, "order %s (%s) paid: %s", qPrintable(o->id), qPrintable(o->reference),
                       qPrintable(o->amount));
                m_notifier.send(o->id);
            }
        } else {
            m_orders.cancel(*o);
        }
        // 303 makes the browser fetch the result page with GET, so its reloads do not post the
        // payment again. A click that changed nothing ends up there too and shows the actual
        // state.
        redirect(out, QStringLiteral("/order?id=") + o->id, Status::SeeOther);
        return true;
    }
    if (get && path == QLatin1String("/order")) {
        const Order* o = m_orders.find(q.value("id"));
        if (!o)
            html(out, problemPage(QStringLiteral("没有这个订单。")), Status::NotFound);
        else
            html(out, resultPage(*o));
        return true;
    }
    if (get && path == QLatin1String("/sandbox/order")) {
        // A given id decides alone; the guid is used only when no id is present.
        const Order* o = q.value("id").isEmpty() ? m_orders.findByGuid(q.value("guid")) : m_orders.find(q.value("id"));
        if (!o)
            text(out, "no such order\n", Status::NotFound);
        else
            out.write(QJsonDocument(describe(*o)));
        return true;
    }
    if (get && path == QLatin1String("/sandbox/stats")) {
        // Counts finished deliveries, not orders: one that is resent and accepted again adds 2 in
        // total.
        const Notifier::Counts& c = m_notifier.counts();
        out.write(QJsonDocument(QJsonObject{{"accepted", c.accepted}, {"refused", c.refused}, {"gave_up", c.gaveUp}}));
        return true;
    }
    if (post && path == QLatin1String("/sandbox/resend")) {
        // The id is read from the query here, although the request is a POST; /order/pay reads it
        // from the body.
        Order* o = m_orders.find(q.value("id"));
        // Checked here because send would return silently, and the caller would be told "sending"
        // for nothing.
        if (!o || o->state != Order::State::Paid) {
            text(out, "no such paid order\n", Status::NotFound);
            return true;
        }
        m_notifier.send(o->id);
        text(out, "sending\n");
        return true;
    }
    if (post && path == QLatin1String("/sandbox/outage")) {
        // Only "1" switches the outage on; another value or none switches it off. It affects the
        // status service alone, and notifications go on.
        m_statusOutage = q.value("on") == QLatin1String("1");
        text(out, m_statusOutage ? "status queries fail\n" : "status queries answer\n");
        return true;
    }
    // A known path with the wrong method ends here as well, for example GET /order/pay.
    text(out, "not found\n", Status::NotFound);
    return true;
}
