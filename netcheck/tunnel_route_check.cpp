/*
 * Looks up the interface that traffic toward the host would leave through, and asks the user only
 * when its name or kind marks a tunnel. Returning lets the caller go on; the other way out ends
 * the process.
 */
#include "netcheck/netcheck.h"

#include "netcheck/tunnel_interface.h"
#include "notice/notice.h"
#include "platform/platform.h"

void checkTunnelRoute(const QString& host)
{
    // A route that cannot be found is no reason to stop the user.
    const std::optional<platform::OutputInterface> outputInterface = platform::outputInterfaceToward(host);
    if (!outputInterface) {
        platform::traceStep(QStringLiteral("tunnel check: no route found, not asked"));
        return;
    }
    // Passing both values to one arg call keeps a % in the interface name from being taken for a
    // place marker.
    const QString route = QStringLiteral("tunnel check: route through %1 (kind %2)")
                              .arg(outputInterface->name,
                                   outputInterface->kind.isEmpty() ? QStringLiteral("none") : outputInterface->kind);
    if (!leadsThroughTunnel(*outputInterface)) {
        platform::traceStep(route + QStringLiteral(", no tunnel"));
        return;
    }
    platform::traceStep(route + QStringLiteral(", a tunnel: warned"));
    const platform::AlertAnswer answer =
        askUser(QStringLiteral("检测到这台电脑开着代理、VPN 或加速器，连接会绕路，画面更卡。\n\n") + proxyAdvice(),
                {QStringLiteral("仍然连接"), QStringLiteral("先不连")});
    // Only 「仍然连接」 goes on; 「先不连」 and an alert no one could answer end the road.
    if (answer.button == 0) {
        platform::traceStep(QStringLiteral("tunnel check: answered 仍然连接, going on"));
        return;
    }
    // An unanswered alert leaves button empty, which equals neither 0 nor 1, so it too reaches the
    // exit.
    platform::traceStep(answer.button == 1 ? QStringLiteral("tunnel check: answered 先不连, ending")
                                           : QStringLiteral("tunnel check: not answered, ending"));
    platform::exitProcess(0);
}
