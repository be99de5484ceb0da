// macOS's route utility's answer, read for its interfaces and judged by the tunnel names rule.
#include "netcheck/macos/route_answer.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace {

// What `route -n get` prints for a host behind the given interface.
QByteArray answerThrough(const char* interfaceLine)
{
    return QByteArray("   route to: 203.0.113.7\n"
                      "destination: default\n"
                      "       mask: default\n"
                      "    gateway: 192.168.1.1\n")
        + interfaceLine
        + "\n      flags: <UP,GATEWAY,DONE,STATIC,PRCLONING>\n"
          " recvpipe  sendpipe  ssthresh  rtt,msec    rttvar  hopcount      mtu     expire\n"
          "       0         0         0         0         0         0      1500         0\n";
}

struct AnswerCase {
    const char* name;
    QByteArray answer;
    QStringList interfaces;
    bool tunnel;
};

class RouteAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(RouteAnswerTest, InterfacesAndTheirVerdict)
{
    EXPECT_EQ(routeAnswerInterfaces(GetParam().answer), GetParam().interfaces);
    EXPECT_EQ(routeAnswerLeadsThroughTunnel(GetParam().answer), GetParam().tunnel);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RouteAnswerTest,
    testing::Values(AnswerCase{"IndentedUtun4", answerThrough("  interface: utun4"), {"utun4"}, true},
                    AnswerCase{"En0Alone", answerThrough("  interface: en0"), {"en0"}, false},
                    // The scan goes on past an interface that is no tunnel.
                    AnswerCase{"En0ThenWg0", answerThrough("  interface: en0\n  interface: wg0"), {"en0", "wg0"}, true},
                    AnswerCase{"Wg0ThenEn0", answerThrough("  interface: wg0\n  interface: en0"), {"wg0", "en0"}, true},
                    AnswerCase{"UpperCaseUtun0", answerThrough("  interface: UTUN0"), {"UTUN0"}, false},
                    AnswerCase{"Ipsec0", answerThrough("  interface: ipsec0"), {"ipsec0"}, true},
                    AnswerCase{"Gif0", answerThrough("  interface: gif0"), {"gif0"}, true},
                    AnswerCase{"NotUtf8", answerThrough("  interface: utun4") + "\xff\xfe", {}, false},
                    AnswerCase{"NotInTable", "route: writing to routing socket: not in table\n", {}, false},
                    AnswerCase{"Empty", "", {}, false},
                    // Trimming: tabs and every Unicode space separator, at both ends and after the label.
                    AnswerCase{"Tabs", "\tinterface:\tutun4\t\n", {"utun4"}, true},
                    AnswerCase{
                        "NoBreakAndIdeographicSpaces", "\u00a0\u3000interface:\u2003utun4\u202f\n", {"utun4"}, true},
                    AnswerCase{"NoSpaceAfterLabel", "interface:utun4", {"utun4"}, true},
                    AnswerCase{"NothingAfterLabel", "interface:   \n", {""}, false},
                    // Line-break characters are no padding: they stay in the line.
                    AnswerCase{"CarriageReturnBeforeLabel", "\rinterface: utun4\n", {}, false},
                    AnswerCase{"CarriageReturnAfterName", "interface: en0\r\n", {"en0\r"}, false},
                    AnswerCase{"VerticalTabAndFormFeed", "\v\finterface: utun4\n", {}, false},
                    AnswerCase{"LineSeparator", "\u2028interface: utun4\n", {}, false},
                    AnswerCase{"NextLine", "\u0085interface: utun4\n", {}, false},
                    // Only a line that begins with the label counts, spelled as the utility spells it.
                    AnswerCase{"LabelInsideALine", "gateway: interface: utun4\n", {}, false},
                    AnswerCase{"LabelCapitalised", "Interface: utun4\n", {}, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
