/*
 * Checks the rule that decides whether a network interface is a VPN or other tunnel. The first
 * table tests the name alone, by case-sensitive prefix. The second tests name and kernel link kind
 * together, where either one is enough: a freely chosen name is caught by its kind, and a telling
 * name counts whatever the kind. Prefix matching applies to names only; kinds must match whole.
 */
#include "netcheck/tunnel_interface.h"

#include <gtest/gtest.h>

namespace {

// The anonymous namespace keeps this type apart from the different NameCase in
// fixed_args_test.cpp, even if both are linked into one test program.
struct NameCase {
    const char* name;
    bool tunnel;
};

class TunnelInterfaceTest : public testing::TestWithParam<NameCase> {};

TEST_P(TunnelInterfaceTest, MatchesThePrefixesCaseSensitively)
{
    EXPECT_EQ(isTunnelInterface(QString::fromLatin1(GetParam().name)), GetParam().tunnel);
}

// A bare prefix such as "utun" or "wg" is enough, with no number needed, and "tunl0" passes
// because it begins with "tun". "xtun0" fails since the match is at the start only, and "ut"
// because it is shorter than the prefix. The name is also the test name, which GoogleTest does not
// allow to be empty, hence "Empty".
INSTANTIATE_TEST_SUITE_P(
    Names, TunnelInterfaceTest,
    testing::Values(NameCase{"utun4", true}, NameCase{"utun", true}, NameCase{"tun0", true}, NameCase{"tap1", true},
                    NameCase{"ipsec0", true}, NameCase{"ppp0", true}, NameCase{"gif0", true}, NameCase{"wg0", true},
                    NameCase{"wg", true}, NameCase{"tunl0", true}, NameCase{"en0", false}, NameCase{"eth0", false},
                    NameCase{"lo", false}, NameCase{"wlan0", false}, NameCase{"UTUN0", false}, NameCase{"Tun0", false},
                    NameCase{"WG0", false}, NameCase{"xtun0", false}, NameCase{"ut", false}, NameCase{"", false}),
    [](const auto& row) { return row.param.name[0] == '\0' ? std::string("Empty") : std::string(row.param.name); });

struct InterfaceCase {
    // Used as the test name, since interface names such as "eth0.10" or "he-ipv6" contain
    // characters GoogleTest does not accept there.
    const char* label;
    const char* name;
    const char* kind;  // the kernel's link kind; empty when it gives none
    bool tunnel;
};

class LeadsThroughTunnelTest : public testing::TestWithParam<InterfaceCase> {};

TEST_P(LeadsThroughTunnelTest, ByNameOrByKind)
{
    // Both members are strings, so swapping them would still compile; the name comes first, then
    // the kind.
    const platform::OutputInterface link{QString::fromLatin1(GetParam().name), QString::fromLatin1(GetParam().kind)};
    EXPECT_EQ(leadsThroughTunnel(link), GetParam().tunnel);
}

// When adding a kind, give its row a name without a tunnel prefix, or the row passes by name and
// proves nothing about the kind. "tunx" and "gr" guard against prefix matching in either
// direction: a kind longer than "tun" and one shorter than "gre" must both be refused.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, LeadsThroughTunnelTest,
    testing::Values(
        // Named freely by VPNs and accelerators, told by their kind.
        InterfaceCase{"TailscaleTun", "tailscale0", "tun", true}, InterfaceCase{"ClashTun", "Meta", "tun", true},
        InterfaceCase{"CorporateTap", "corpvpn", "tun", true}, InterfaceCase{"CiscoTun", "cscotun0", "tun", true},
        InterfaceCase{"GlobalProtectTun", "gpd0", "tun", true},
        InterfaceCase{"NordWireguard", "nordlynx", "wireguard", true},
        InterfaceCase{"PppUnit", "dsl-provider", "ppp", true}, InterfaceCase{"OpenVpnKernel", "vpn0", "ovpn", true},
        InterfaceCase{"OpenVpnDataChannel", "vpn1", "ovpn-dco", true}, InterfaceCase{"IpInIp", "office", "ipip", true},
        InterfaceCase{"Ip6Tunnel", "office6", "ip6tnl", true}, InterfaceCase{"Sit", "he-ipv6", "sit", true},
        InterfaceCase{"Gre", "site-a", "gre", true}, InterfaceCase{"GreTap", "site-b", "gretap", true},
        InterfaceCase{"Ip6Gre", "site-c", "ip6gre", true}, InterfaceCase{"Vti", "strongswan", "vti", true},
        InterfaceCase{"Vti6", "strongswan6", "vti6", true}, InterfaceCase{"Xfrm", "ipsec-if", "xfrm", true},
        InterfaceCase{"L2tp", "l2tp-corp", "l2tpeth", true}, InterfaceCase{"Vxlan", "overlay0", "vxlan", true},
        InterfaceCase{"Geneve", "overlay1", "geneve", true},
        // The name rule stays whatever the kind.
        InterfaceCase{"TunNamedVeth", "tun7", "veth", true}, InterfaceCase{"Utun4WithoutKind", "utun4", "", true},
        InterfaceCase{"Wg0WithoutKind", "wg0", "", true},
        // Ordinary links stay quiet.
        InterfaceCase{"Ethernet", "eth0", "", false}, InterfaceCase{"PredictableEthernet", "enp3s0", "", false},
        InterfaceCase{"Wireless", "wlan0", "", false}, InterfaceCase{"Loopback", "lo", "", false},
        InterfaceCase{"Veth", "eth9", "veth", false}, InterfaceCase{"Bridge", "br0", "bridge", false},
        InterfaceCase{"DockerBridge", "docker0", "bridge", false}, InterfaceCase{"Bond", "bond0", "bond", false},
        InterfaceCase{"Team", "team0", "team", false}, InterfaceCase{"Vlan", "eth0.10", "vlan", false},
        InterfaceCase{"Macvlan", "macvlan0", "macvlan", false}, InterfaceCase{"Ipvlan", "ipvl0", "ipvlan", false},
        InterfaceCase{"Vrf", "blue", "vrf", false}, InterfaceCase{"Dummy", "dummy0", "dummy", false},
        // Kinds match whole and as the kernel spells them.
        InterfaceCase{"KindUpperCase", "vpn2", "TUN", false}, InterfaceCase{"KindLongerThanTun", "vpn3", "tunx", false},
        InterfaceCase{"KindShorterThanGre", "vpn4", "gr", false}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
