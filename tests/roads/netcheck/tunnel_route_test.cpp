// The tunnel check against the kernel's real routing table: a network namespace of the test's own
// holds tunnel-named interfaces with one TEST-NET address routed through each. A route lookup sends
// no packet.
#include "connect/connection_details.h"
#include "netcheck/netcheck.h"
#include "platform/platform.h"
#include "tests/support/qt_print.h"
#include "tests/support/recording_platform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

using recording::RoadEnd;

enum class LinkKind { Tun, Tap, Veth };

struct RoutedInterface {
    const char* name;
    LinkKind kind;
    const char* address;
};

// Every interface the namespace gets, each carrying the route to its own address.
const RoutedInterface routedInterfaces[] = {
    {"utun4", LinkKind::Tun, "192.0.2.1"},  {"tun0", LinkKind::Tun, "192.0.2.2"},
    {"wg0", LinkKind::Tun, "192.0.2.3"},    {"tap1", LinkKind::Tap, "192.0.2.4"},
    {"ipsec0", LinkKind::Tun, "192.0.2.5"}, {"ppp0", LinkKind::Tun, "192.0.2.6"},
    {"gif0", LinkKind::Tun, "192.0.2.7"},   {"UTUN0", LinkKind::Tun, "192.0.2.8"},
    {"en0", LinkKind::Veth, "192.0.2.9"},   {"eth7", LinkKind::Veth, "192.0.2.10"},
};

const QString warningText =
    QStringLiteral("检测到这台电脑开着代理、VPN 或加速器，连接会绕路，画面更卡。\n\n"
                   "连接时请先关掉代理、VPN 或加速器软件，我们的线路国内直连就通，开着反而更慢。");

bool runIp(const QStringList& arguments)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("/usr/sbin/ip"), arguments);
    return ip.waitForFinished(30000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

class TunnelRoute : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (::geteuid() != 0)
            return;
        namespaceName = QStringLiteral("quenlark-tunnels-%1").arg(::getpid());
        const QStringList in{"-n", namespaceName};
        ready = runIp({"netns", "add", namespaceName}) && runIp(in + QStringList{"link", "set", "lo", "up"});
        for (const RoutedInterface& link : routedInterfaces) {
            const QString name = QString::fromLatin1(link.name);
            switch (link.kind) {
            case LinkKind::Tun:
            case LinkKind::Tap:
                ready = ready
                    && runIp(in
                             + QStringList{"tuntap", "add", "dev", name, "mode",
                                           link.kind == LinkKind::Tun ? "tun" : "tap"});
                break;
            case LinkKind::Veth:
                ready = ready
                    && runIp(in + QStringList{"link", "add", name, "type", "veth", "peer", "name", "peer-" + name})
                    && runIp(in + QStringList{"link", "set", "peer-" + name, "up"});
                break;
            }
            ready = ready && runIp(in + QStringList{"link", "set", name, "up"})
                && runIp(in + QStringList{"route", "add", QString::fromLatin1(link.address) + "/32", "dev", name});
        }
    }

    static void TearDownTestSuite()
    {
        if (!namespaceName.isEmpty())
            runIp({"netns", "del", namespaceName});
    }

    // Only this thread enters the namespace; the route utility it starts inherits it.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "making a network namespace with tunnel interfaces needs root";
        ASSERT_TRUE(ready) << "could not set up namespace " << namespaceName.toStdString();
        recording::reset();
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        ownNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int testNamespace =
            ::open(QFile::encodeName("/run/netns/" + namespaceName).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ownNamespace, 0);
        ASSERT_GE(testNamespace, 0);
        ASSERT_EQ(::setns(testNamespace, CLONE_NEWNET), 0);
        ::close(testNamespace);
        entered = true;
    }

    void TearDown() override
    {
        if (entered) {
            EXPECT_EQ(::setns(ownNamespace, CLONE_NEWNET), 0);
        }
        if (ownNamespace >= 0)
            ::close(ownNamespace);
    }

    static inline QString namespaceName;
    static inline bool ready = false;
    int ownNamespace = -1;
    bool entered = false;
    QTemporaryDir home;
};

struct RouteCase {
    const char* name;
    const char* host;
    std::optional<QString> interface;  // what the kernel names; none when it gives no route
    bool warns;
};

class TunnelRouteTable : public TunnelRoute, public testing::WithParamInterface<RouteCase> {};

TEST_P(TunnelRouteTable, WarnsOnlyForTunnelInterfaces)
{
    EXPECT_EQ(platform::outputInterfaceToward(QString::fromLatin1(GetParam().host)), GetParam().interface);

    const RoadEnd end = recording::runRoad([] { checkTunnelRoute(QString::fromLatin1(GetParam().host)); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Returned);
    const recording::Recorder& r = recording::recorder();
    if (!GetParam().warns) {
        EXPECT_TRUE(r.alerts.empty());
        return;
    }
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].messageText, QStringLiteral("远程电脑"));
    EXPECT_EQ(r.alerts[0].informativeText, warningText);
    EXPECT_EQ(r.alerts[0].buttons, (QStringList{QStringLiteral("仍然连接"), QStringLiteral("先不连")}));
    EXPECT_TRUE(r.alerts[0].activatedBefore);
}

INSTANTIATE_TEST_SUITE_P(Routes, TunnelRouteTable,
                         testing::Values(RouteCase{"Utun4", "192.0.2.1", QStringLiteral("utun4"), true},
                                         RouteCase{"Tun0", "192.0.2.2", QStringLiteral("tun0"), true},
                                         RouteCase{"Wg0", "192.0.2.3", QStringLiteral("wg0"), true},
                                         RouteCase{"Tap1", "192.0.2.4", QStringLiteral("tap1"), true},
                                         RouteCase{"Ipsec0", "192.0.2.5", QStringLiteral("ipsec0"), true},
                                         RouteCase{"Ppp0", "192.0.2.6", QStringLiteral("ppp0"), true},
                                         RouteCase{"Gif0", "192.0.2.7", QStringLiteral("gif0"), true},
                                         RouteCase{"UpperCaseUtun0", "192.0.2.8", QStringLiteral("UTUN0"), false},
                                         RouteCase{"En0", "192.0.2.9", QStringLiteral("en0"), false},
                                         RouteCase{"Eth7", "192.0.2.10", QStringLiteral("eth7"), false},
                                         RouteCase{"Loopback", "127.0.0.1", QStringLiteral("lo"), false},
                                         RouteCase{"NoRoute", "192.0.2.200", std::nullopt, false},
                                         // Only loopback exists here, so the lookup fails at once.
                                         RouteCase{"NameThatDoesNotResolve", "no-such-host.invalid", std::nullopt,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

QJsonObject answerFor(const char* host)
{
    return QJsonObject{{"host", host}, {"username", "alice"}, {"password", "pw"}, {"port", 3390}};
}

// 「先不连」 and an alert no one could answer (no display) both end the road without a client.
class TunnelDeclined : public TunnelRoute, public testing::WithParamInterface<platform::AlertAnswer> {};

TEST_P(TunnelDeclined, EndsWithStatusZeroAndNoClient)
{
    recording::recorder().alertAnswers = {GetParam()};
    const RoadEnd end = recording::runRoad([] { connectWithAnswer(answerFor("192.0.2.1")); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(recording::recorder().alerts.size(), 1u);
    EXPECT_TRUE(recording::recorder().executions.empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, TunnelDeclined,
                         testing::Values(platform::AlertAnswer{1}, platform::AlertAnswer{std::nullopt}),
                         [](const auto& info) { return info.param.button ? "SecondButton" : "NoButton"; });

TEST_F(TunnelRoute, ConnectingAnywayStartsTheClient)
{
    recording::recorder().alertAnswers = {platform::AlertAnswer{0}};
    const RoadEnd end = recording::runRoad([] { connectWithAnswer(answerFor("192.0.2.3")); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    EXPECT_EQ(recording::recorder().alerts.size(), 1u);
    ASSERT_EQ(recording::recorder().executions.size(), 1u);
    EXPECT_TRUE(recording::recorder().executions[0].pipeBytes.startsWith("/v:192.0.2.3:3390\n"));
}

TEST_F(TunnelRoute, NoTunnelNoQuestion)
{
    const RoadEnd end = recording::runRoad([] { connectWithAnswer(answerFor("192.0.2.9")); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    EXPECT_TRUE(recording::recorder().alerts.empty());
}

}  // namespace
