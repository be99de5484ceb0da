// The tunnel check against the kernel's real routing table and links: a network namespace of the
// test's own holds devices of several kinds and names, with TEST-NET addresses routed through each. A
// route lookup sends no packet.
#include "connect/connect.h"
#include "connect/connection_details.h"
#include "netcheck/netcheck.h"
#include "platform/platform.h"
#include "tests/support/qt_print.h"
#include "tests/support/recording_platform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

// GoogleTest finds PrintTo through the argument's own namespace, so it has to stand in platform. A
// failed comparison then shows the link's name and kind.
inline void PrintTo(const OutputInterface& link, std::ostream* out)
{
    *out << '{' << link.name.toStdString() << ", kind \"" << link.kind.toStdString() << "\"}";
}

}  // namespace platform

namespace {

using recording::RoadEnd;

// Chooses the ip command that makes a link. It is not the kind the kernel reports: Tun and Tap are
// made differently, yet the table below expects kind "tun" for both.
enum class LinkKind { Tun, Tap, Veth, Wireguard, Bridge, Vxlan, Macvlan, Bond, Vlan, Gre };

// One link to make. The name is also the key in missingLinks, so a RouteCase must spell it the
// same way; the addresses carry no prefix length, as set-up appends /32 or /128.
struct RoutedInterface {
    const char* name;
    LinkKind kind;
    const char* address;
    const char* address6 = nullptr;  // an IPv6 address routed here too, if any
};

// Every interface the namespace gets, each carrying the route to its own address; eth9 comes before
// the links that are made on top of it.
const RoutedInterface routedInterfaces[] = {
    {"utun4", LinkKind::Tun, "192.0.2.1"},
    {"tun0", LinkKind::Tun, "192.0.2.2"},
    // The other name prefixes on links of no tunnel kind: the name alone warns.
    {"wg0", LinkKind::Veth, "192.0.2.3"},
    {"tap1", LinkKind::Tap, "192.0.2.4"},
    {"ipsec0", LinkKind::Veth, "192.0.2.5"},
    {"ppp0", LinkKind::Veth, "192.0.2.6"},
    {"gif0", LinkKind::Veth, "192.0.2.7"},
    {"UTUN0", LinkKind::Veth, "192.0.2.8"},
    {"en0", LinkKind::Veth, "192.0.2.9"},
    {"eth7", LinkKind::Veth, "192.0.2.10"},
    // Tunnels named freely, told by their kind.
    {"tailscale0", LinkKind::Tun, "192.0.2.11", "2001:db8::11"},
    {"corpvpn", LinkKind::Tap, "192.0.2.12"},
    {"nordlynx", LinkKind::Wireguard, "192.0.2.13"},
    {"overlay0", LinkKind::Vxlan, "192.0.2.14"},
    {"site-a", LinkKind::Gre, "192.0.2.15"},
    // Ordinary links, one named like a tunnel.
    {"eth9", LinkKind::Veth, "192.0.2.20", "2001:db8::20"},
    {"tun7", LinkKind::Veth, "192.0.2.21"},
    {"br0", LinkKind::Bridge, "192.0.2.22"},
    {"mv0", LinkKind::Macvlan, "192.0.2.23"},
    {"bond0", LinkKind::Bond, "192.0.2.24"},
    {"eth9.10", LinkKind::Vlan, "192.0.2.25"},
};

// How to make each kind of link. Kernels are built with a choice of link kinds: the ones not every
// kernel has are looked for, and their cases skip where the kernel has none.
QStringList linkCommand(const QString& name, LinkKind kind)
{
    // Every enumerator returns from the switch, so a new LinkKind needs its own case here: the
    // empty list below would give ip no command to run.
    switch (kind) {
    case LinkKind::Tun:
        return {"tuntap", "add", "dev", name, "mode", "tun"};
    case LinkKind::Tap:
        return {"tuntap", "add", "dev", name, "mode", "tap"};
    case LinkKind::Veth:
        // Veth links come in pairs, so the other end needs a name as well. Linux allows 15
        // characters for a link name and "peer-" takes five, which leaves ten for the name in the
        // table.
        return {"link", "add", name, "type", "veth", "peer", "name", "peer-" + name};
    case LinkKind::Wireguard:
        return {"link", "add", name, "type", "wireguard"};
    case LinkKind::Bridge:
        return {"link", "add", name, "type", "bridge"};
    case LinkKind::Vxlan:
        return {"link", "add", name, "type", "vxlan", "id", "42", "dstport", "4789"};
    case LinkKind::Macvlan:
        // The parent eth9 is written out here and in the Vlan case, so renaming its row or moving
        // it behind these links would make both commands fail.
        return {"link", "add", "link", "eth9", "name", name, "type", "macvlan", "mode", "bridge"};
    case LinkKind::Bond:
        return {"link", "add", name, "type", "bond"};
    case LinkKind::Vlan:
        return {"link", "add", "link", "eth9", "name", name, "type", "vlan", "id", "10"};
    case LinkKind::Gre:
        return {"link", "add", name, "type", "gre", "remote", "203.0.113.1", "local", "203.0.113.2"};
    }
    return {};
}

// Compared whole with the alert's informative text, the blank line between the paragraphs
// included.
const QString warningText =
    QStringLiteral("检测到这台电脑开着代理、VPN 或加速器，连接会绕路，画面更卡。\n\n"
                   "连接时请先关掉代理、VPN 或加速器软件，我们的线路国内直连就通，开着反而更慢。");

// Output holds what ip wrote to both standard output and standard error, since error messages are
// what kernelLacksKind and the skip reasons read.
struct IpResult {
    bool succeeded = false;
    QByteArray output;
};

// Runs ip and waits up to 30 seconds. A program that does not start, runs out of time, crashes or
// exits with anything but 0 counts as not succeeded.
IpResult ip(const QStringList& arguments)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("/usr/sbin/ip"), arguments);
    const bool finished = ip.waitForFinished(30000);
    // The exit status and code mean something only once the process has finished normally, so they
    // are asked in that order.
    return {finished && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0, ip.readAll()};
}

bool runIp(const QStringList& arguments)
{
    return ip(arguments).succeeded;
}

// What ip says when the kernel was built without the link kind (or cannot load it).
bool kernelLacksKind(const IpResult& result)
{
    // Tells a kernel without the link kind, whose cases skip, from other failures, which make the
    // set-up fail. The match relies on the wording of ip's messages.
    return !result.succeeded
        && (result.output.contains("Unknown device type") || result.output.contains("Operation not supported"));
}

// The suite's set-up builds the namespace and its links once, from outside, with ip -n. SetUp then
// moves the test's thread into it and TearDown moves the thread back. TunnelRouteTable,
// TunnelDeclined and the plain TunnelRoute tests are suites of their own, so in one process the
// namespace is built and deleted for each of them.
class TunnelRoute : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Returning before the name is set leaves namespaceName empty, which tells
        // TearDownTestSuite that there is nothing to delete.
        if (::geteuid() != 0)
            return;
        // The process id keeps test processes that run at the same time apart. Suites within one
        // process share the name, so each has to delete its namespace before the next one adds it.
        namespaceName = QStringLiteral("quenlark-tunnels-%1").arg(::getpid());
        // Put before every command on links and routes, so that ip works inside the namespace
        // while this thread stays outside.
        const QStringList in{"-n", namespaceName};
        ready = runIp({"netns", "add", namespaceName});
        if (!ready)
            return;
        // Without CAP_NET_ADMIN (a container's default) the namespace is made but no link in it comes up.
        if (const IpResult loopback = ip(in + QStringList{"link", "set", "lo", "up"}); !loopback.succeeded) {
            // Keeps the last line ip wrote as the reason for the skip. Ready is still true at this
            // point, which is why SetUp looks at cannotBringUp on its own.
            const QList<QByteArray> said = loopback.output.trimmed().split('\n');
            cannotBringUp = QString::fromUtf8(said.constLast());
            return;
        }
        for (const RoutedInterface& link : routedInterfaces) {
            const QString name = QString::fromLatin1(link.name);
            const IpResult made = ip(in + linkCommand(name, link.kind));
            if (kernelLacksKind(made)) {
                // No link was made, so bringing it up and adding its route would fail too. The
                // name is noted and the rest of the table still gets its links.
                missingLinks.insert(name);
                continue;
            }
            if (!made.succeeded) {
                failure = "ip could not make " + name + ": " + QString::fromUtf8(made.output);
                ready = false;
            }
            // A veth end has a carrier only while both ends are up, so the peer is brought up as
            // well.
            if (link.kind == LinkKind::Veth)
                ready = ready && runIp(in + QStringList{"link", "set", "peer-" + name, "up"});
            // The link comes up first because the kernel refuses a route through a device that is
            // down. A /32 route covers a single address, so the host ending in .1 leads to utun4
            // alone and the one ending in .200 matches nothing. Once ready is false it stays
            // false, and the remaining commands in these chains are not run.
            ready = ready && runIp(in + QStringList{"link", "set", name, "up"})
                && runIp(in + QStringList{"route", "add", QString::fromLatin1(link.address) + "/32", "dev", name});
            if (link.address6 != nullptr)
                ready = ready
                    && runIp(in
                             + QStringList{"-6", "route", "add", QString::fromLatin1(link.address6) + "/128", "dev",
                                           name});
        }
    }

    // Also runs after a set-up that stopped halfway; deleting the namespace takes its links and
    // routes with it.
    static void TearDownTestSuite()
    {
        if (!namespaceName.isEmpty())
            runIp({"netns", "del", namespaceName});
    }

    // Only this thread enters the namespace; the routing socket the lookup opens belongs to it.
    void SetUp() override
    {
        // The checks go from what the machine cannot do, which skips, to a set-up that went wrong,
        // which fails. After a skip or a fatal failure here the test body does not run but
        // TearDown does, hence the starting values of entered and ownNamespace.
        if (::geteuid() != 0)
            GTEST_SKIP() << "making a network namespace with tunnel interfaces needs root";
        if (!cannotBringUp.isEmpty())
            GTEST_SKIP() << "no network namespace of a test's own with loopback up can be made here (needs "
                            "CAP_NET_ADMIN): "
                         << cannotBringUp.toStdString();
        ASSERT_TRUE(ready) << "could not set up namespace " << namespaceName.toStdString() << ": "
                           << failure.toStdString();
        // The tests count alerts and executions from zero, so nothing recorded by an earlier test
        // may be left.
        recording::reset();
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        // Opened before the switch, because afterwards the same path names the test's namespace
        // and the way back would be lost. Namespaces belong to threads, so thread-self is asked
        // and not self, which stands for the main thread.
        ownNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        // The ip tool keeps a named namespace as a file under /run/netns; opening that file gives
        // setns its handle.
        const int testNamespace =
            ::open(QFile::encodeName("/run/netns/" + namespaceName).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ownNamespace, 0);
        ASSERT_GE(testNamespace, 0);
        // CLONE_NEWNET makes setns refuse a descriptor of any other type of namespace.
        ASSERT_EQ(::setns(testNamespace, CLONE_NEWNET), 0);
        ::close(testNamespace);
        entered = true;
    }

    void TearDown() override
    {
        // Tests run one after another on this thread, so without the switch back the next one
        // would take the test namespace for its own. EXPECT lets the descriptor be closed even if
        // the switch fails.
        if (entered) {
            EXPECT_EQ(::setns(ownNamespace, CLONE_NEWNET), 0);
        }
        if (ownNamespace >= 0)
            ::close(ownNamespace);
    }

    static inline QString namespaceName;
    // True once the namespace exists, and false again after any failed command except a missing
    // link kind or a loopback that stays down.
    static inline bool ready = false;
    static inline QString failure;
    static inline QString cannotBringUp;  // what ip said when the namespace's loopback would not come up
    // Names of the table's interfaces, not kinds, that this kernel could not make.
    static inline QSet<QString> missingLinks;
    int ownNamespace = -1;
    bool entered = false;
    QTemporaryDir home;
};

// One lookup: the host asked for, the link expected on the way out, and whether the check should
// raise its alert.
struct RouteCase {
    const char* name;
    const char* host;
    std::optional<platform::OutputInterface> interface;  // what the kernel names; none when it gives no route
    bool warns;
};

// Builds the expected answer of a lookup. The empty default kind fits lo, which has none.
platform::OutputInterface routed(const char* name, const char* kind = "")
{
    return {QString::fromLatin1(name), QString::fromLatin1(kind)};
}

class TunnelRouteTable : public TunnelRoute, public testing::WithParamInterface<RouteCase> {};

TEST_P(TunnelRouteTable, WarnsOnlyForTunnelInterfaces)
{
    // Only rows that expect a missing link skip. A row without a route names no interface and runs
    // on any kernel.
    if (GetParam().interface && missingLinks.contains(GetParam().interface->name))
        GTEST_SKIP() << "this kernel makes no links of kind " << GetParam().interface->kind.toStdString();
    // Compares optionals: a row with nullopt passes only if the lookup names no interface at all.
    EXPECT_EQ(platform::outputInterfaceToward(QString::fromLatin1(GetParam().host)), GetParam().interface);

    const RoadEnd end = recording::runRoad([] { checkTunnelRoute(QString::fromLatin1(GetParam().host)); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Returned);
    const recording::Recorder& r = recording::recorder();
    if (!GetParam().warns) {
        EXPECT_TRUE(r.alerts.empty());
        return;
    }
    // Fatal, because the checks below index the first alert.
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].messageText, QStringLiteral("远程电脑"));
    EXPECT_EQ(r.alerts[0].informativeText, warningText);
    // The order gives the answers their meaning: index 0 is 「仍然连接」 and index 1 is 「先不连」, as the
    // tests with alertAnswers rely on.
    EXPECT_EQ(r.alerts[0].buttons, (QStringList{QStringLiteral("仍然连接"), QStringLiteral("先不连")}));
    EXPECT_TRUE(r.alerts[0].activatedBefore);
}

// Either the name or the kind is enough to warn. The name tun7 warns although its kind is veth,
// tailscale0 warns by its kind tun alone, and eth9 matches neither way. UTUN0 gives no warning, so
// the prefix is compared with its case. The lambda turns each row's name into a test name, which
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Routes, TunnelRouteTable,
    testing::Values(RouteCase{"Utun4", "192.0.2.1", routed("utun4", "tun"), true},
                    RouteCase{"Tun0", "192.0.2.2", routed("tun0", "tun"), true},
                    RouteCase{"Wg0", "192.0.2.3", routed("wg0", "veth"), true},
                    RouteCase{"Tap1", "192.0.2.4", routed("tap1", "tun"), true},
                    RouteCase{"Ipsec0", "192.0.2.5", routed("ipsec0", "veth"), true},
                    RouteCase{"Ppp0", "192.0.2.6", routed("ppp0", "veth"), true},
                    RouteCase{"Gif0", "192.0.2.7", routed("gif0", "veth"), true},
                    RouteCase{"UpperCaseUtun0", "192.0.2.8", routed("UTUN0", "veth"), false},
                    RouteCase{"En0", "192.0.2.9", routed("en0", "veth"), false},
                    RouteCase{"Eth7", "192.0.2.10", routed("eth7", "veth"), false},
                    RouteCase{"TunNamedTailscale0", "192.0.2.11", routed("tailscale0", "tun"), true},
                    RouteCase{"TapNamedCorpvpn", "192.0.2.12", routed("corpvpn", "tun"), true},
                    RouteCase{"WireguardNamedNordlynx", "192.0.2.13", routed("nordlynx", "wireguard"), true},
                    RouteCase{"VxlanNamedOverlay0", "192.0.2.14", routed("overlay0", "vxlan"), true},
                    RouteCase{"GreNamedSiteA", "192.0.2.15", routed("site-a", "gre"), true},
                    RouteCase{"VethNamedEth9", "192.0.2.20", routed("eth9", "veth"), false},
                    RouteCase{"VethNamedTun7", "192.0.2.21", routed("tun7", "veth"), true},
                    RouteCase{"Bridge", "192.0.2.22", routed("br0", "bridge"), false},
                    RouteCase{"Macvlan", "192.0.2.23", routed("mv0", "macvlan"), false},
                    RouteCase{"Bond", "192.0.2.24", routed("bond0", "bond"), false},
                    RouteCase{"Vlan", "192.0.2.25", routed("eth9.10", "vlan"), false},
                    RouteCase{"Ipv6ThroughTun", "2001:db8::11", routed("tailscale0", "tun"), true},
                    RouteCase{"Ipv6ThroughVeth", "2001:db8::20", routed("eth9", "veth"), false},
                    // Leaves as IPv4, so the IPv4 routes decide.
                    RouteCase{"Ipv4MappedIpv6ThroughTun", "::ffff:192.0.2.11", routed("tailscale0", "tun"), true},
                    RouteCase{"Loopback", "127.0.0.1", routed("lo"), false},
                    RouteCase{"Ipv6Loopback", "::1", routed("lo"), false},
                    RouteCase{"NoRoute", "192.0.2.200", std::nullopt, false},
                    RouteCase{"Ipv6NoRoute", "2001:db8:ffff::1", std::nullopt, false},
                    // Only loopback exists here, so the lookup fails at once.
                    RouteCase{"NameThatDoesNotResolve", "no-such-host.invalid", std::nullopt, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Any namespace routes loopback through lo, so this needs neither root nor one of the test's own.
TEST(RouteLookup, LoopbackThroughLoWithoutKind)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(platform::outputInterfaceToward(QString::fromLatin1(host)), routed("lo"));
    }
}

// The port is 3390 and not RDP's usual 3389, so the client's line shows that the answer's own port
// was carried over.
QJsonObject answerFor(const char* host)
{
    return QJsonObject{{"host", host}, {"username", "alice"}, {"password", "pw"}, {"port", 3390}};
}

// 「先不连」 and an alert no one could answer (no display) both end the road without a client.
class TunnelDeclined : public TunnelRoute, public testing::WithParamInterface<platform::AlertAnswer> {};

TEST_P(TunnelDeclined, EndsWithStatusZeroAndNoClient)
{
    // Queued before the road runs, as the alert takes its answer from there. The host used here
    // leaves through utun4, so the alert does come up.
    recording::recorder().alertAnswers = {GetParam()};
    const RoadEnd end = recording::runRoad([] { connectWithAnswer(answerFor("192.0.2.1")); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(recording::recorder().alerts.size(), 1u);
    EXPECT_TRUE(recording::recorder().executions.empty());
}

// Button 1 is 「先不连」 and nullopt stands for no button at all. Both rows must give the same exit
// status, 0.
INSTANTIATE_TEST_SUITE_P(Answers, TunnelDeclined,
                         testing::Values(platform::AlertAnswer{1}, platform::AlertAnswer{std::nullopt}),
                         [](const auto& row) { return row.param.button ? "SecondButton" : "NoButton"; });

TEST_F(TunnelRoute, ConnectingAnywayStartsTheClient)
{
    recording::recorder().alertAnswers = {platform::AlertAnswer{0}};
    // This host leaves through wg0, a veth link that warns by its name alone, so the test does not
    // depend on the kernel having WireGuard.
    const RoadEnd end = recording::runRoad([] { connectWithAnswer(answerFor("192.0.2.3")); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    EXPECT_EQ(recording::recorder().alerts.size(), 1u);
    ASSERT_EQ(recording::recorder().executions.size(), 1u);
    // Host and port form the first line of the hand-off, ended by a line feed, so a longer port or
    // any addition would not match.
    EXPECT_TRUE(recording::recorder().executions[0].pipeBytes.startsWith("/v:192.0.2.3:3390\n"));
}

// An IPv6 host is checked as it is and handed to the client in brackets.
TEST_F(TunnelRoute, ConnectingAnywayToAnIpv6HostStartsTheClientWithBrackets)
{
    recording::recorder().alertAnswers = {platform::AlertAnswer{0}};
    const RoadEnd end = recording::runRoad([] { connectWithAnswer(answerFor("2001:db8::11")); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    EXPECT_EQ(recording::recorder().alerts.size(), 1u);
    ASSERT_EQ(recording::recorder().executions.size(), 1u);
    // The brackets keep the address's own colons apart from the colon before the port.
    EXPECT_TRUE(recording::recorder().executions[0].pipeBytes.startsWith("/v:[2001:db8::11]:3390\n"));
}

TEST_F(TunnelRoute, NoTunnelNoQuestion)
{
    // This host leaves through en0, whose name and kind are both ordinary: the client starts with
    // no alert and no answer is queued.
    const RoadEnd end = recording::runRoad([] { connectWithAnswer(answerFor("192.0.2.9")); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    EXPECT_TRUE(recording::recorder().alerts.empty());
}

}  // namespace
