#include "netcheck/tunnel_interface.h"

#include <array>

bool isTunnelInterface(const QString& name)
{
    static const std::array<QLatin1String, 7> prefixes{
        QLatin1String("utun"), QLatin1String("tun"), QLatin1String("tap"), QLatin1String("ipsec"),
        QLatin1String("ppp"),  QLatin1String("gif"), QLatin1String("wg")};
    for (const QLatin1String& prefix : prefixes) {
        if (name.startsWith(prefix, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool isTunnelKind(const QString& kind)
{
    // VPN and accelerator programs name their devices freely, but make them of these kinds: a tun or
    // tap device ("tun" for both), a WireGuard, PPP or OpenVPN link, or one of the kernel's IP tunnels.
    static const std::array<QLatin1String, 23> kinds{
        QLatin1String("tun"),      QLatin1String("wireguard"), QLatin1String("ppp"),    QLatin1String("ovpn"),
        QLatin1String("ovpn-dco"), QLatin1String("ipip"),      QLatin1String("ip6tnl"), QLatin1String("sit"),
        QLatin1String("gre"),      QLatin1String("gretap"),    QLatin1String("ip6gre"), QLatin1String("ip6gretap"),
        QLatin1String("erspan"),   QLatin1String("ip6erspan"), QLatin1String("vti"),    QLatin1String("vti6"),
        QLatin1String("xfrm"),     QLatin1String("l2tpeth"),   QLatin1String("vxlan"),  QLatin1String("geneve"),
        QLatin1String("bareudp"),  QLatin1String("gtp"),       QLatin1String("amt")};
    for (const QLatin1String& tunnelKind : kinds) {
        if (kind == tunnelKind)
            return true;
    }
    return false;
}

bool leadsThroughTunnel(const platform::OutputInterface& interface)
{
    return isTunnelInterface(interface.name) || isTunnelKind(interface.kind);
}
