// The one HTTP exchange of the launcher: a JSON POST run by a network manager on a worker thread of
// its own while the calling thread waits on a semaphore. No proxy is ever used (neither the
// environment's nor the desktop's), nothing is cached, cookies live only in memory for the one
// exchange, and the server certificate gets Qt's default validation.
#include "platform/common/http_answer.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <mutex>

namespace platform {
namespace {

// The reply keeps every byte it receives, so a server that sends without end would fill memory
// within the overall limit; a real answer is a few hundred bytes.
constexpr qint64 largestBody = 16 * 1024 * 1024;

// Answers every query with a direct connection, so a socket left on the default proxy asks this
// rather than http_proxy, all_proxy or the desktop settings.
class NeverProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override
    {
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
};

void refuseProxiesEverywhere()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QNetworkProxyFactory::setApplicationProxyFactory(new NeverProxyFactory); });
}

// Every hop is put to the caller's check, and none may leave https: the body goes nowhere the
// configured address could not have named. A refused hop ends the exchange as a network failure.
void checkEveryRedirect(QNetworkReply* reply, const QUrl& start, const RedirectCheck& hopAllowed)
{
    // The reply's own url() already names the hop when it asks, so the address left is kept here.
    auto current = std::make_shared<QUrl>(start);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, current, hopAllowed](const QUrl& hop) {
        const bool lessSafe = current->scheme() == QLatin1String("https") && hop.scheme() != QLatin1String("https");
        if (lessSafe || !hopAllowed(hop)) {
            reply->abort();
            return;
        }
        *current = hop;
        emit reply->redirectAllowed();
    });
}

// Runs on the worker thread: starts the request and, once it has finished, stores the answer and
// releases the waiting thread.
void startExchange(const QString& url, const QByteArray& body, const RedirectCheck& hopAllowed,
                   const HttpLimits& limits, HttpAnswer& answer, QSemaphore& done)
{
    auto* manager = new QNetworkAccessManager;
    manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    manager->setCache(nullptr);
    manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(limits.inactivityMilliseconds);

    QNetworkReply* reply = manager->post(request, body);
    checkEveryRedirect(reply, request.url(), hopAllowed);
    auto* overallLimit = new QTimer(reply);
    overallLimit->setSingleShot(true);
    overallLimit->setTimerType(Qt::PreciseTimer);
    auto limitReached = std::make_shared<bool>(false);
    QObject::connect(overallLimit, &QTimer::timeout, reply, [reply, limitReached] {
        *limitReached = true;
        reply->abort();
    });
    overallLimit->start(limits.overallMilliseconds);
    auto bodyTooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, bodyTooLarge](qint64 received, qint64) {
        if (received > largestBody && !*bodyTooLarge) {
            *bodyTooLarge = true;
            reply->abort();
        }
    });

    const auto finish = [&answer, &done, reply, manager, overallLimit, limitReached, bodyTooLarge] {
        FinishedReply finished;
        if (const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); status.isValid())
            finished.status = status.toInt();
        finished.error = reply->error();
        finished.overallLimitReached = *limitReached;
        finished.bodyTooLarge = *bodyTooLarge;
        finished.body = reply->readAll();
        if (const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader); length.isValid())
            finished.announcedLength = length.toLongLong();
        finished.contentEncoding = reply->rawHeader(QByteArrayLiteral("Content-Encoding"));
        answer = answerFrom(finished);
        overallLimit->stop();
        manager->deleteLater();
        done.release();
    };
    QObject::connect(reply, &QNetworkReply::finished, manager, finish);
}

}  // namespace

HttpAnswer postJson(const QString& url, const QByteArray& body, const RedirectCheck& hopAllowed,
                    const HttpLimits& limits)
{
    refuseProxiesEverywhere();
    HttpAnswer answer;
    QSemaphore done(0);
    QThread worker;
    // started is emitted on the new thread, so the manager and its reply belong to it.
    QObject::connect(&worker, &QThread::started, [&] { startExchange(url, body, hopAllowed, limits, answer, done); });
    worker.start();
    done.acquire();
    worker.quit();
    worker.wait();
    return answer;
}

}  // namespace platform
