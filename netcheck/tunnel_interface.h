#pragma once
// Which interfaces belong to tunnels: proxies, VPNs and accelerators route through them.

#include "platform/platform.h"

#include <QString>

// True when name begins with "utun", "tun", "tap", "ipsec", "ppp", "gif" or "wg" (case-sensitive).
bool isTunnelInterface(const QString& name);

// True when the kernel's link kind is that of a device that carries traffic inside other packets
// toward a far end: tun and tap, wireguard, ppp, OpenVPN's, the IP-in-IP, GRE and xfrm families and
// the UDP encapsulations. Ethernet, veth, bridges, bonds and VLANs are none of them.
bool isTunnelKind(const QString& kind);

// True when traffic leaving through the interface takes a tunnel, by its name or by its kind.
bool leadsThroughTunnel(const platform::OutputInterface& interface);
