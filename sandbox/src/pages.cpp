/*
 * Builds complete HTML pages as UTF-8 bytes from an order or a message. The page functions put
 * together a body, using orderTable for the order's data, and frame wraps it with head, style and
 * title bar. Text from outside is escaped where it enters the markup, since frame inserts the body
 * as it is. Nothing here changes an order: the buttons post to the server, which does.
 */
#include "pages.h"

#include "orders.h"

namespace {

QString escaped(const QString& s) {
    // toHtmlEscaped leaves the single quote alone, so it is replaced as well. This has to come
    // second, or the & of "&#39;" would itself be escaped and the entity shown as text.
    return s.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QString brandOf(bpay::OrderKind kind) {
    switch (kind) {
    case bpay::OrderKind::Wallet:
        return QStringLiteral("支付宝充值");
    case bpay::OrderKind::Bank:
        return QStringLiteral("银联在线支付");
    case bpay::OrderKind::Goods:
        return QStringLiteral("货款支付");
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new kind is missing above.
    return {};
}

// Keep this ASCII: frame reads it with fromLatin1, which would garble UTF-8 characters.
const char* const kStyle = R"(
body { margin: 0; background: #eef2f7; font-family: "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif; color: #222; }
.bar { background: #1677ff; color: #fff; padding: 14px 32px; font-size: 20px; }
.bar small { font-size: 13px; opacity: .85; margin-left: 12px; }
.card { width: 520px; margin: 40px auto; background: #fff; border-radius: 8px; box-shadow: 0 2px 12px rgba(0,0,0,.12); padding: 28px 36px; }
h1 { font-size: 22px; margin: 0 0 6px; }
.note { color: #c0392b; font-size: 13px; margin: 0 0 18px; }
table { width: 100%; border-collapse: collapse; margin-bottom: 22px; }
th { text-align: left; width: 90px; color: #666; font-weight: normal; padding: 8px 0; vertical-align: baseline; }
td { padding: 8px 0; word-break: break-all; vertical-align: baseline; }
.amount { font-size: 28px; color: #e8590c; font-weight: bold; }
.state { font-size: 18px; margin: 12px 0 20px; }
.buttons { display: flex; gap: 16px; }
button { font: inherit; font-size: 16px; padding: 10px 36px; border-radius: 4px; border: 1px solid #1677ff; cursor: pointer; }
#pay { background: #1677ff; color: #fff; }
#cancel { background: #fff; color: #1677ff; }
)";

// The title is escaped here and must be passed plain, while the body is taken as finished markup,
// so callers escape what they put into it. With refresh set, the browser reloads the page every 2
// seconds.
QString frame(const QString& title, const QString& body, bool refresh = false) {
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">") +
           (refresh ? QStringLiteral("<meta http-equiv=\"refresh\" content=\"2\">") : QString()) +
           QStringLiteral("<title>") + escaped(title) + QStringLiteral("</title><style>") +
           QString::fromLatin1(kStyle) +
           QStringLiteral(
               "</style></head><body><div class=\"bar\">收银台<small>测试环境 · 不会产生真实扣款</small></div>") +
           body + QStringLiteral("</body></html>\n");
}

QString orderTable(const Order& o) {
    QString rows = QStringLiteral("<tr><th>订单号</th><td id=\"order\">") + escaped(o.reference) +
                   QStringLiteral("</td></tr><tr><th>流水号</th><td>") + escaped(o.id) + QStringLiteral("</td></tr>");
    // Payee and remark are filled for goods payments only; for other orders their rows are left
    // out rather than shown empty.
    if (!o.payee.isEmpty())
        rows += QStringLiteral("<tr><th>收款方</th><td>") + escaped(o.payee) + QStringLiteral("</td></tr>");
    if (!o.remark.isEmpty())
        rows +=
            QStringLiteral("<tr><th>备注</th><td id=\"remark\">") + escaped(o.remark) + QStringLiteral("</td></tr>");
    rows += QStringLiteral("<tr><th>金额</th><td id=\"amount\" class=\"amount\">¥") + escaped(shownAmount(o.amount)) +
            QStringLiteral(" 元</td></tr>");
    return QStringLiteral("<table>") + rows + QStringLiteral("</table>");
}

}  // namespace

// Works on the text, so no digit is rounded: "100" gives "100.00". In "12.5" the dot is at 2 and 4
// - 2 - 1 = 1 digit follows, giving "12.50"; "12.345" stays as it is.
QString shownAmount(const QString& amount) {
    const qsizetype dot = amount.indexOf(QLatin1Char('.'));
    if (dot < 0) return amount + QStringLiteral(".00");
    if (amount.size() - dot - 1 == 1) return amount + QLatin1Char('0');
    return amount;
}

QByteArray cashierPage(const Order& o) {
    // An order already paid or cancelled gets the result page, so an old cashier link offers no
    // buttons for it.
    if (o.state != Order::State::Open) return resultPage(o);
    // Both forms need the id as a field of their own, because a browser sends only the fields of
    // the form submitted and the server takes the id from the posted body.
    const QString hidden =
        QStringLiteral("<input type=\"hidden\" name=\"id\" value=\"") + escaped(o.id) + QStringLiteral("\">");
    const QString body =
        QStringLiteral("<div class=\"card\"><h1>") + brandOf(o.kind) +
        QStringLiteral("</h1><p class=\"note\">请核对订单和金额后付款</p>") + orderTable(o) +
        QStringLiteral("<div class=\"buttons\"><form method=\"post\" action=\"/order/pay\">") + hidden +
        QStringLiteral(
            "<button id=\"pay\" type=\"submit\">确认付款</button></form>"
            "<form method=\"post\" action=\"/order/cancel\">") +
        hidden + QStringLiteral("<button id=\"cancel\" type=\"submit\">取消</button></form></div></div>");
    return frame(brandOf(o.kind) + QStringLiteral(" - 收银台"), body).toUtf8();
}

QByteArray resultPage(const Order& o) {
    // The page reloads itself while the outcome of the notification is still due. It stops at
    // accepted, refused or given up, and never reloads for a cancelled order.
    const bool waiting = o.state == Order::State::Paid &&
                         (o.delivery == Order::Delivery::Sending || o.delivery == Order::Delivery::None);
    const QString body = QStringLiteral("<div class=\"card\"><h1>") + brandOf(o.kind) + QStringLiteral("</h1>") +
                         orderTable(o) + QStringLiteral("<p class=\"state\" id=\"state\">") + escaped(stateText(o)) +
                         QStringLiteral("</p><p>可以关闭本页面，回到结算系统。</p></div>");
    // Passed unescaped on purpose: frame escapes the title, and doing it twice would show entities
    // to the payer.
    return frame(stateText(o), body, waiting).toUtf8();
}

QByteArray problemPage(const QString& message) {
    return frame(QStringLiteral("无法支付"),
                 QStringLiteral("<div class=\"card\"><h1>无法支付</h1><p class=\"state\" id=\"state\">") +
                     escaped(message) + QStringLiteral("</p></div>"))
        .toUtf8();
}
