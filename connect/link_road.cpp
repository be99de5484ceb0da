// The link road, from the link the website opened to the client, step after step; each step's checks are pure
// functions of their own files, and every failure ends here in its notice:
//   1. openConnectionLink: the token of the link (link_check), or the link notice;
//   2. launchWithToken: the token's claim (one_session_road), which another launcher given the same link leaves
//      on; the redeem request to the service's API (redeem_request), or the notice of how it failed;
//   3. connectWithAnswer: the connection details (connection_details), or the details notice; a session running
//      to the same computer already, whose window comes forward instead of a second session; the tunnel warning
//      (netcheck), which the user may decline; the certificate pin; the computer's claim (one_session_road), which
//      a launcher given another token for the same computer a moment later leaves on; then execWithArgs (launch),
//      which prepares the client's environment and hands over the arguments as the process becomes the client.
#include "connect/connect.h"
#include "connect/connection_details.h"
#include "connect/link_check.h"
#include "connect/one_session.h"
#include "connect/redeem_request.h"
#include "launch/launch.h"
#include "netcheck/netcheck.h"
#include "notice/bundle_configuration.h"
#include "notice/notice.h"

#include <QJsonDocument>
#include <QUrl>

namespace {

const QString configurationNotice = QStringLiteral("软件配置有误（接口地址），请联系客服。");

QString redeemOutcomeName(RedeemVerdict::Kind kind)
{
    switch (kind) {
    case RedeemVerdict::Kind::Unreachable:
        return QStringLiteral("unreachable");
    case RedeemVerdict::Kind::BadContent:
        return QStringLiteral("bad content");
    case RedeemVerdict::Kind::FailedStatus:
        return QStringLiteral("failed status");
    case RedeemVerdict::Kind::Accepted:
        return QStringLiteral("accepted");
    }
    return QString();
}

}  // namespace

void openConnectionLink(const std::optional<QString>& link)
{
    const std::optional<QString> token = tokenFromLink(link);
    if (!token) {
        // The link is not traced: it holds the token.
        platform::traceStep(QStringLiteral("link road: link refused"));
        alertAndQuit(QStringLiteral("连接链接不正确，请回网站重新点「连接」。"));
    }
    platform::traceStep(QStringLiteral("link road: link accepted"));
    launchWithToken(*token);
}

void launchWithToken(const QString& token)
{
    const std::optional<QString> base = plistValue(QStringLiteral("QuenlarkAPI"));
    if (!base) {
        platform::traceStep(QStringLiteral("link road: no QuenlarkAPI configured"));
        alertAndQuit(configurationNotice);
    }
    // Appended as written: a base ending in "/" gives "//", which is used unchanged.
    const QString address = *base + QStringLiteral("/api/connect/redeem");
    if (!redeemAddressAllowed(address)) {
        platform::traceStep(QStringLiteral("link road: redeem address not allowed: %1").arg(address));
        alertAndQuit(configurationNotice);
    }

    claimToken(token);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("token"), token}}).toJson(QJsonDocument::Compact);
    // A redirect must not take the token anywhere the configured address could not have been.
    const auto hopAllowed = [](const QUrl& hop) { return redeemAddressAllowed(hop.toString(QUrl::FullyEncoded)); };
    platform::traceStep(QStringLiteral("link road: redeem request sent to %1").arg(address));
    const platform::HttpAnswer exchange = platform::postJson(address, body, hopAllowed);
    const RedeemVerdict verdict = classifyRedeemAnswer(exchange);
    // The answer's body is not traced: an accepted one holds the password.
    platform::traceStep(QStringLiteral("link road: redeem answer: %1, status %2")
                            .arg(redeemOutcomeName(verdict.kind))
                            .arg(exchange.status));
    if (verdict.kind != RedeemVerdict::Kind::Accepted)
        alertAndQuit(verdict.notice);
    connectWithAnswer(verdict.answer);
}

void connectWithAnswer(const QJsonObject& answer)
{
    const std::optional<ConnectionDetails> details = connectionDetailsFrom(answer);
    if (!details) {
        platform::traceStep(QStringLiteral("link road: connection details refused"));
        alertAndQuit(QStringLiteral("服务器返回的连接信息不正确，请联系客服。"));
    }
    platform::traceStep(QStringLiteral("link road: connection details: %1 port %2, user %3, %4 pinned certificates")
                            .arg(details->host)
                            .arg(details->port)
                            .arg(details->username)
                            .arg(details->certificateFingerprints.size()));
    const QStringList arguments = connectionArguments(*details);
    // The server argument comes first.
    bringRunningSessionForward(arguments.first());
    checkTunnelRoute(details->host);
    // A certificate the client once stored would be trusted beside the pin.
    if (!details->certificateFingerprints.isEmpty()) {
        const QStringList stayed = removeClientCertificateStores();
        // A pin the client may bypass is no pin.
        if (!stayed.isEmpty()) {
            for (const QString& store : stayed)
                platform::traceStep(QStringLiteral("link road: a stored certificate store stayed: %1").arg(store));
            alertAndQuit(QStringLiteral("无法启动远程桌面组件。"));
        }
        platform::traceStep(QStringLiteral("link road: the client's stored certificates removed"));
    }
    // The last step before the client: no second session can start for this computer from here on.
    claimComputer(arguments.first());
    execWithArgs(arguments + fixedArgs(details->certificateFingerprints));
}
