#include "netcheck/netcheck.h"

#include "netcheck/tunnel_interface.h"
#include "platform/platform.h"

namespace {

constexpr int connectAnyway = 1000;

}  // namespace

void checkTunnelRoute(const QString& host)
{
    // A route that cannot be found is no reason to stop the user.
    const std::optional<QString> outputInterface = platform::outputInterfaceToward(host);
    if (!outputInterface || !isTunnelInterface(*outputInterface))
        return;
    platform::ensureApplication();
    platform::activateIgnoringOtherApps();
    const int answer = platform::runAlert(
        QStringLiteral("远程电脑"),
        QStringLiteral("检测到这台电脑开着代理、VPN 或加速器，连接会绕路，画面更卡。\n\n"
                       "连接时请先关掉代理、VPN 或加速器软件，我们的线路国内直连就通，开着反而更慢。"),
        {QStringLiteral("仍然连接"), QStringLiteral("先不连")});
    if (answer == connectAnyway)
        return;
    platform::exitProcess(0);
}
