#pragma once
// Which interface names belong to tunnels: proxies, VPNs and accelerators route through them.

#include <QString>

// True when name begins with "utun", "tun", "tap", "ipsec", "ppp", "gif" or "wg" (case-sensitive).
bool isTunnelInterface(const QString& name);
