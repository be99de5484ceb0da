#include "netcheck/tunnel_interface.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* name;
    bool tunnel;
};

class TunnelInterfaceTest : public testing::TestWithParam<NameCase> {};

TEST_P(TunnelInterfaceTest, MatchesThePrefixesCaseSensitively)
{
    EXPECT_EQ(isTunnelInterface(QString::fromLatin1(GetParam().name)), GetParam().tunnel);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TunnelInterfaceTest,
    testing::Values(NameCase{"utun4", true}, NameCase{"utun", true}, NameCase{"tun0", true}, NameCase{"tap1", true},
                    NameCase{"ipsec0", true}, NameCase{"ppp0", true}, NameCase{"gif0", true}, NameCase{"wg0", true},
                    NameCase{"wg", true}, NameCase{"tunl0", true}, NameCase{"en0", false}, NameCase{"eth0", false},
                    NameCase{"lo", false}, NameCase{"wlan0", false}, NameCase{"UTUN0", false}, NameCase{"Tun0", false},
                    NameCase{"WG0", false}, NameCase{"xtun0", false}, NameCase{"ut", false}, NameCase{"", false}),
    [](const auto& info) { return info.param.name[0] == '\0' ? std::string("Empty") : std::string(info.param.name); });

}  // namespace
