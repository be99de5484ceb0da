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
