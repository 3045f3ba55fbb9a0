/*
 * Checks the address, starts the request and waits in a nested event loop until the reply finishes
 * or the timer aborts it. The results are copied out of the reply first, then judged in order:
 * time-out, HTTP status, network error. Only a reply that passes all three is decoded.
 */
#include <platform/httpclient.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

namespace platform {

HttpError::HttpError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString HttpError::message() const {
    return QString::fromUtf8(what());
}

namespace {

QString shownAddress(const QUrl& url) {
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString decodeBody(const QByteArray& body, const QString& contentType) {
    const qsizetype at = contentType.indexOf(QStringLiteral("charset="), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        // The 8 skips "charset=" itself. From `text/html; charset="gbk"; x=1` this leaves gbk; a
        // name the decoder does not know falls through to UTF-8.
        QString charset = contentType.mid(at + 8).section(u';', 0, 0).trimmed();
        charset.remove(u'"');
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

}  // namespace

QString HttpClient::get(const QString& address, int timeoutMs) {
    if (timeoutMs <= 0) timeoutMs = DefaultTimeoutMs;
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw HttpError(QStringLiteral("无效的 HTTP 地址：") % shownAddress(url));

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/html"));
    request.setRawHeader("Accept", "text/html, */*");

    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        // Aborting makes the reply emit finished, which ends the loop; the flag tells this apart
        // from other network errors.
        reply->abort();
    });
    timer.start(timeoutMs);
    // A reply already finished would never quit the loop, hence the test. User input stays queued,
    // so a click cannot start another call inside this one.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    const QString where = shownAddress(url);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const QByteArray body = reply->readAll();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    reply->deleteLater();

    if (timedOut) throw HttpError(QStringLiteral("HTTP 请求超时（%1 毫秒）：").arg(timeoutMs) % where);
    // Tested before the network error because Qt reports 4xx and 5xx as errors too. With no HTTP
    // response the status is 0 and the next test decides.
    if (status >= 400)
        throw HttpError(QStringLiteral("HTTP 请求失败：") % where % QStringLiteral("：服务器返回 %1").arg(status));
    if (error != QNetworkReply::NoError)
        throw HttpError(QStringLiteral("HTTP 请求失败：") % where % QStringLiteral("：") % errorText);
    return decodeBody(body, contentType);
}

}  // namespace platform
