/*
 * Judges both sides of the redeem exchange: whether an address may receive the token, and what the
 * outcome means for the user. Nothing is sent from here; the caller checks the address and each
 * redirect hop first, then shows the verdict's notice or goes on with its answer.
 */
#include "connect/redeem_request.h"

#include "connect/url_split.h"
#include "notice/notice.h"

#include <QJsonDocument>
#include <QUrl>

namespace {

const QString unreachableNotice = QStringLiteral("连不上服务器，请检查网络后回网站重新点「连接」。");
const QString badContentNotice = QStringLiteral("服务器返回的内容不正确，请联系客服。");
const QString connectionFailedNotice = QStringLiteral("连接失败，请回网站重新点「连接」。");

}  // namespace

bool redeemAddressAllowed(const QString& address)
{
    const std::optional<UrlParts> parts = splitUrl(address);
    // The request itself goes through QUrl, so the address must mean the same to it.
    const QUrl url(address, QUrl::StrictMode);
    if (!parts || !parts->scheme || !url.isValid())
        return false;
    if (*parts->scheme == QLatin1String("https"))
        return true;
    const QString loopback = QStringLiteral("127.0.0.1");
    // Plain http passes only for this literal, so localhost is refused, and both parsers must see
    // the same host.
    return *parts->scheme == QLatin1String("http") && parts->host == loopback && url.host() == loopback;
}

RedeemVerdict classifyRedeemAnswer(const platform::HttpAnswer& exchange)
{
    if (exchange.failed || !exchange.body)
        return {RedeemVerdict::Kind::Unreachable, unreachableNotice, {}};
    const QJsonDocument document = QJsonDocument::fromJson(*exchange.body);
    // Tested before the status, so a 502 carrying an HTML page is BadContent, not FailedStatus.
    if (!document.isObject())
        return {RedeemVerdict::Kind::BadContent, badContentNotice, {}};
    const QJsonObject answer = document.object();
    if (exchange.status != 200) {
        const QJsonValue error = answer.value(QLatin1String("error"));
        return {RedeemVerdict::Kind::FailedStatus,
                error.isString() ? boundedServiceText(error.toString()) : connectionFailedNotice,
                {}};
    }
    return {RedeemVerdict::Kind::Accepted, {}, answer};
}
