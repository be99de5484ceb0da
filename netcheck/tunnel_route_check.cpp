#include "netcheck/netcheck.h"

#include "netcheck/tunnel_interface.h"
#include "notice/notice.h"
#include "platform/platform.h"

void checkTunnelRoute(const QString& host)
{
    // A route that cannot be found is no reason to stop the user.
    const std::optional<platform::OutputInterface> outputInterface = platform::outputInterfaceToward(host);
    if (!outputInterface || !leadsThroughTunnel(*outputInterface))
        return;
    const platform::AlertAnswer answer =
        askUser(QStringLiteral("检测到这台电脑开着代理、VPN 或加速器，连接会绕路，画面更卡。\n\n") + proxyAdvice(),
                {QStringLiteral("仍然连接"), QStringLiteral("先不连")});
    // Only 「仍然连接」 goes on; 「先不连」 and an alert no one could answer end the road.
    if (answer.button == 0)
        return;
    platform::exitProcess(0);
}
