/*
 * Runs the whole connection link road against real servers on loopback and checks how it ends. A
 * test starts its server first, because the address given to the road carries the port, then opens
 * the link and gets back a RoadEnd that is either a notice or the client taking the process over.
 * It then compares two records: what the server received, and what the recording platform saw of
 * alerts and client starts. Parameterized suites run one body over a table of cases, and the
 * certificate tests also lay out files under the case's own home folder before the link is opened.
 */
#include "tests/roads/connect/http_fixture.h"
#include "tests/roads/connect/redeem_road.h"
#include "tests/roads/connect/tls_fixture.h"
#include "tests/support/fixed_options.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QVersionNumber>

#include <optional>

namespace {

using namespace redeem_road;

// ---- Answers of every kind, from a real server ----------------------------------------------

struct ServerCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    // A factory called in the test body: the table holds only the recipe, and each run gets a
    // responder of its own.
    std::function<Responder()> responder;
    QString notice;
    size_t mostRequests = 1;  // Qt sends a request once more when the connection closes unanswered
};

class RedeemAnswerRoad : public RedeemRoad, public testing::WithParamInterface<ServerCase> {};

TEST_P(RedeemAnswerRoad, ShowsTheNoticeForTheAnswer)
{
    HttpFixture server(GetParam().responder());
    const RoadEnd end = openLinkWithApi(server.base());
    expectEndedWithNotice(end, GetParam().notice);
    // With the default limit of 1, the two bounds together ask for exactly one request; only
    // ClosedWithoutAnswer allows one or two. The lower bound also shows that the notice came after
    // the server was reached.
    EXPECT_GE(server.requests().size(), 1u);
    EXPECT_LE(server.requests().size(), GetParam().mostRequests);
}

// The number is part of the error text, so the notice proves that this very body was read: 404
// gives the body {"error":"状态 404"} and must show 状态 404, not a general notice.
ServerCase statusCase(const char* name, int status)
{
    const QString text = QStringLiteral("状态 %1").arg(status);
    const QByteArray body = R"({"error":")" + text.toUtf8() + R"("})";
    // The lambda outlives this call inside the test table, so it captures status and body by
    // value.
    return {name, [=] { return answering(status, body); }, text};
}

// The rows separate three failures. A body that is no JSON object is bad content, whether the
// status is 200, 404 or 502. An object with a status other than 200 shows its error string, or the
// general failure notice when error is missing or no string; 201 counts here too, even with good
// details. An object with 200 whose fields cannot be used gives the details notice, as with the
// fingerprint "ab:cd", which has 2 bytes where SHA-256 has 32.
INSTANTIATE_TEST_SUITE_P(
    Answers, RedeemAnswerRoad,
    testing::Values(
        ServerCase{"ErrorString403",
                   [] { return answering(403, R"({"error":"链接已用过，请回网站重新点「连接」。"})"); },
                   QStringLiteral("链接已用过，请回网站重新点「连接」。")},
        ServerCase{"ErrorNumber403", [] { return answering(403, R"({"error":5})"); }, connectionFailedNotice},
        ServerCase{"NoError403", [] { return answering(403, "{}"); }, connectionFailedNotice},
        ServerCase{"EmptyErrorString500", [] { return answering(500, R"({"error":""})"); }, QString("")},
        ServerCase{"ErrorWithMarkupUnchanged",
                   [] { return answering(403, R"({"error":"<b>停</b><a href=\"https://x.example/\">点这里</a>"})"); },
                   QStringLiteral("<b>停</b><a href=\"https://x.example/\">点这里</a>")},
        ServerCase{"Created201WithGoodDetails", [] { return answering(201, goodDetails); }, connectionFailedNotice},
        ServerCase{"EmptyBody200", [] { return answering(200, ""); }, badContentNotice},
        ServerCase{"EmptyBody404", [] { return answering(404, ""); }, badContentNotice},
        ServerCase{"Array200", [] { return answering(200, "[" + goodDetails + "]"); }, badContentNotice},
        ServerCase{"NotJson200", [] { return answering(200, "host=127.0.0.1"); }, badContentNotice},
        ServerCase{"HtmlErrorPage502", [] { return answering(502, "<html>Bad Gateway</html>"); }, badContentNotice},
        ServerCase{"UnsafeHost200",
                   [] { return answering(200, R"({"host":"127.0.0.1 /admin","username":"a","password":"b"})"); },
                   detailsNotice},
        // The clients would take the port inside the host, and the route check would not see the host.
        ServerCase{"HostWithPort200",
                   [] { return answering(200, R"({"host":"127.0.0.1:4000","username":"a","password":"b"})"); },
                   detailsNotice},
        ServerCase{
            "CertificateFingerprintTooShort",
            [] { return answering(200, R"({"host":"127.0.0.1","username":"a","password":"b","certSha256":"ab:cd"})"); },
            detailsNotice},
        ServerCase{
            "CertificateFingerprintsEmpty",
            [] { return answering(200, R"({"host":"127.0.0.1","username":"a","password":"b","certSha256":[]})"); },
            detailsNotice},
        ServerCase{"ClosedWithoutAnswer", [] { return closingAtOnce(); }, unreachableNotice, 2},
        // Qt turns these statuses into reply errors of its own; they are still the server's answers.
        statusCase("Status400", 400), statusCase("Status401", 401), statusCase("Status404", 404),
        statusCase("Status405", 405), statusCase("Status407", 407), statusCase("Status409", 409),
        statusCase("Status410", 410), statusCase("Status418", 418), statusCase("Status500", 500),
        statusCase("Status501", 501), statusCase("Status503", 503), statusCase("Status599", 599)),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The request and the good road ----------------------------------------------------------

// The pipe's lines: what the client would read as its arguments.
QStringList handOffLines(const recording::Execution& execution)
{
    // A closing newline leaves an empty last part: "a\nb\n" splits into "a", "b" and "", and the
    // result is two lines. Just one empty part is dropped, so a surplus blank line still shows up
    // in the comparison. An empty pipe gives an empty list.
    QStringList lines = QString::fromUtf8(execution.pipeBytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST_F(RedeemRoad, PostsTheTokenAndStartsTheClientWithTheDetails)
{
    HttpFixture server(answering(200, goodDetails));
    const RoadEnd end = openLinkWithApi(server.base());
    // Later checks index into the records, so wrong ends and counts stop the test here and below
    // instead of reading past the end.
    ASSERT_EQ(end.kind, RoadEnd::Kind::Replaced);
    EXPECT_TRUE(recording::recorder().alerts.empty());

    const std::vector<ReceivedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/connect/redeem");
    // The fixture keeps header names in lower case, so the lookup must use lower case too.
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    // A comparison of raw bytes works because the token has only letters, digits, hyphens and an
    // underscore, which JSON leaves unescaped. It also fixes the compact form without spaces.
    EXPECT_EQ(requests[0].body, R"({"token":")" + token.toUtf8() + R"("})");
    EXPECT_FALSE(requests[0].headers.contains("cookie"));

    const recording::Recorder& r = recording::recorder();
    ASSERT_EQ(r.executions.size(), 1u);
    // The comma and the space in the password must arrive as they are, on one line. Host and port
    // are joined into one argument, and the answer's name ends up in the title.
    const QStringList expectedStart{QStringLiteral("/v:127.0.0.1:3390"), QStringLiteral("/u:alice"),
                                    QStringLiteral("/p:p,w 密码"), QStringLiteral("/title:远程电脑 - 办公室")};
    const QStringList lines = handOffLines(r.executions[0]);
    EXPECT_EQ(lines.mid(0, 4), expectedStart);
    // Compares the whole rest of the list, so an added, missing or reordered option fails as well.
    EXPECT_EQ(lines.mid(4), fixedOptionsOnTheRecordersScreen);
    // A pipe reports its end only once every writing end is closed; a client that reads to the end
    // would otherwise wait forever.
    EXPECT_TRUE(r.executions[0].pipeEndOfFile);
    // The password travels only through the pipe.
    for (const QString& argument : r.executions[0].arguments)
        EXPECT_FALSE(argument.contains(QStringLiteral("密码"))) << argument.toStdString();
    // The environment is searched as well as the arguments, since Linux exposes both of a running
    // process through /proc.
    for (const QString& value : r.executions[0].environment)
        EXPECT_FALSE(value.contains(QStringLiteral("密码"))) << value.toStdString();
}

// ---- The certificate the service vouches for -------------------------------------------------------

// What the client may have stored in the launcher's folder: certificates it trusts beside any pin.
class CertificateStoreRoad : public RedeemRoad {
protected:
    // Must name the same folder the road works on. If the two drifted apart, the test that expects
    // the stores to stay would still pass and prove nothing.
    QString configurationFolder() const { return home.path() + QStringLiteral("/support folder/freerdp"); }

    // Creates missing parent folders, so callers can pass paths such as server/x.pem directly. A
    // failed ASSERT leaves only this helper, not the calling test, which goes on with the file
    // missing.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope, so the bytes are on disk
        // before the road runs.
        file.write(bytes);
    }

    // Lays out one store that is a single file, two that are folders, and a settings file that
    // must survive. The tests look only at whether these exist, not at their content.
    void writeStores()
    {
        writeFile(configurationFolder() + QStringLiteral("/known_hosts2"), "127.0.0.1 3390 aa:bb\n");
        writeFile(configurationFolder() + QStringLiteral("/server/127.0.0.1_3390.pem"), "-----BEGIN CERTIFICATE-----");
        writeFile(configurationFolder() + QStringLiteral("/certs/old.pem"), "-----BEGIN CERTIFICATE-----");
        writeFile(configurationFolder() + QStringLiteral("/sdl-freerdp.json"), R"({"SDL_KeyModMask":["KMOD_LCTRL"]})");
    }

    bool exists(const QString& relative) const
    {
        // The first check follows links and is false for a link whose target is gone; the second
        // catches that case, so a link left behind still counts as existing.
        return QFileInfo::exists(configurationFolder() + QLatin1Char('/') + relative)
            || QFileInfo(configurationFolder() + QLatin1Char('/') + relative).isSymLink();
    }

    // Gives the client's lines only if there was exactly one start. Otherwise the list is empty,
    // and the caller's comparison fails instead of indexing into nothing.
    QStringList handOff()
    {
        const recording::Recorder& r = recording::recorder();
        if (r.executions.size() != 1u)
            return {};
        return handOffLines(r.executions[0]);
    }
};

// Two fingerprints of 32 bytes in two spellings: upper case without separators, and lower case
// with colons. There is no name field, so the hand-off has no title line.
const QByteArray pinnedDetails =
    R"({"host":"127.0.0.1","username":"alice","password":"p,w 密码","port":3390,"certSha256":)"
    R"(["0F1E2D3C4B5A69788796A5B4C3D2E1F000112233445566778899AABBCCDDEEFF",)"
    R"("ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89"]})";

TEST_F(CertificateStoreRoad, PinnedAnswerClearsTheStoresAndPinsBothCertificates)
{
    writeStores();
    HttpFixture server(answering(200, pinnedDetails));
    ASSERT_EQ(openLinkWithApi(server.base()).kind, RoadEnd::Kind::Replaced);

    QStringList expected = fixedOptionsOnTheRecordersScreen;
    // Replaces the ninth fixed option, the one about certificates; adding an option before it
    // shifts this index. Both fingerprints are expected in the answer's order and in one spelling,
    // so 0F1E2D becomes 0f:1e:2d.
    expected[8] = QStringLiteral(
        "/cert:deny,fingerprint:sha256:0f:1e:2d:3c:4b:5a:69:78:87:96:a5:b4:c3:d2:e1:f0:00:11:22:33:44:55:66:77:88:99:"
        "aa:bb:cc:dd:ee:ff,fingerprint:sha256:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:"
        "ab:cd:ef:01:23:45:67:89");
    // Skips three lines, not four: address, user and password, with no title because this answer
    // has no name.
    EXPECT_EQ(handOff().mid(3), expected);
    EXPECT_FALSE(exists(QStringLiteral("known_hosts2")));
    EXPECT_FALSE(exists(QStringLiteral("server")));
    EXPECT_FALSE(exists(QStringLiteral("certs")));
    // The user's settings are no store.
    EXPECT_TRUE(exists(QStringLiteral("sdl-freerdp.json")));
}

// The counterpart of the pinned case: the same stores, but an answer without certSha256. Clearing
// them here would make the client forget certificates although nothing replaces them.
TEST_F(CertificateStoreRoad, AnswerWithoutFingerprintsLeavesTheStoresAlone)
{
    writeStores();
    HttpFixture server(answering(200, goodDetails));
    ASSERT_EQ(openLinkWithApi(server.base()).kind, RoadEnd::Kind::Replaced);
    EXPECT_EQ(handOff().mid(4), fixedOptionsOnTheRecordersScreen);
    // Checks the files inside the folders, so a folder that was kept but emptied fails too.
    for (const char* store : {"known_hosts2", "server/127.0.0.1_3390.pem", "certs/old.pem"})
        EXPECT_TRUE(exists(QLatin1String(store))) << store;
}

TEST_F(CertificateStoreRoad, StoreThatIsALinkIsRemovedWithoutTouchingWhatItNames)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    writeFile(elsewhere.path() + QStringLiteral("/keep.pem"), "someone else's");
    writeFile(elsewhere.path() + QStringLiteral("/known_hosts2"), "someone else's");
    ASSERT_TRUE(QDir().mkpath(configurationFolder()));
    // QFile::link takes the target first and the link's own name second.
    ASSERT_TRUE(QFile::link(elsewhere.path(), configurationFolder() + QStringLiteral("/server")));
    ASSERT_TRUE(QFile::link(elsewhere.path() + QStringLiteral("/known_hosts2"),
                            configurationFolder() + QStringLiteral("/known_hosts2")));
    // A folder of the store holding a link to a folder elsewhere: the link goes, the folder stays full.
    ASSERT_TRUE(QDir().mkpath(configurationFolder() + QStringLiteral("/certs")));
    // This link lies one level down, so a removal that checks only the store itself for being a
    // link and then descends through links would empty the other folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), configurationFolder() + QStringLiteral("/certs/linked")));

    HttpFixture server(answering(200, pinnedDetails));
    ASSERT_EQ(openLinkWithApi(server.base()).kind, RoadEnd::Kind::Replaced);

    // exists() also counts dangling links, so these checks show that the links themselves are
    // gone.
    EXPECT_FALSE(exists(QStringLiteral("server")));
    EXPECT_FALSE(exists(QStringLiteral("known_hosts2")));
    EXPECT_FALSE(exists(QStringLiteral("certs")));
    // Asks QFileInfo directly, because exists() looks only inside the configuration folder.
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/keep.pem")));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/known_hosts2")));
}

// The launcher's FreeRDP folder a link to the user's own: the user's certificates are never removed, and a
// store the client would still read there ends the start, since a pin it may bypass is no pin.
struct LinkedConfigurationCase {
    const char* name;
    // Paths relative to the user's folder; writeFile makes any folder they name.
    QStringList userFiles;
    QStringList staying;  // the stores the trace names; none: the start goes on
};

class LinkedConfigurationTest : public CertificateStoreRoad,
                                public testing::WithParamInterface<LinkedConfigurationCase> {};

TEST_P(LinkedConfigurationTest, RemovesNothingOfTheUsersAndEndsWhenAStoreStays)
{
    QTemporaryDir users;
    ASSERT_TRUE(users.isValid());
    for (const QString& name : GetParam().userFiles)
        writeFile(users.path() + QLatin1Char('/') + name, "the user's own");
    // Makes only the parent, because the link below has to take the folder's own name, and
    // QFile::link fails if something is already there.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(configurationFolder()).absolutePath()));
    ASSERT_TRUE(QFile::link(users.path(), configurationFolder()));
    const QString tracePath = home.path() + QStringLiteral("/trace.txt");
    // The optional keeps "unset" apart from "set but empty", so the variable can be put back
    // exactly as it was for later tests in this process.
    const std::optional<QByteArray> savedLog =
        qEnvironmentVariableIsSet("QUENLARK_LOG") ? std::optional(qgetenv("QUENLARK_LOG")) : std::nullopt;
    qputenv("QUENLARK_LOG", QFile::encodeName(tracePath));
    HttpFixture server(answering(200, pinnedDetails));

    const RoadEnd end = openLinkWithApi(server.base());

    // Restored before the checks, since the case without stores returns early.
    if (savedLog)
        qputenv("QUENLARK_LOG", *savedLog);
    else
        qunsetenv("QUENLARK_LOG");
    // Holds for both outcomes: whether the start goes on or ends, the user's files keep their
    // content.
    for (const QString& name : GetParam().userFiles)
        EXPECT_EQ(contentOf(users.path() + QLatin1Char('/') + name), QByteArray("the user's own"))
            << name.toStdString();
    const QByteArray trace = contentOf(tracePath);
    // A linked folder alone is no reason to stop; with no store in it, the client starts as usual.
    if (GetParam().staying.isEmpty()) {
        EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
        EXPECT_FALSE(trace.contains("stayed")) << trace.toStdString();
        return;
    }
    expectEndedWithNotice(end, QStringLiteral("无法启动远程桌面组件。"));
    // The trace names each store by its path through the launcher's folder, not by the place the
    // link leads to.
    for (const QString& store : GetParam().staying)
        EXPECT_TRUE(trace.contains(
            ("link road: a stored certificate store stayed: " + configurationFolder() + QLatin1Char('/') + store)
                .toUtf8()))
            << trace.toStdString();
    EXPECT_FALSE(trace.contains("stored certificates removed")) << trace.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    UsersFolders, LinkedConfigurationTest,
    testing::Values(LinkedConfigurationCase{"WithStores",
                                            {QStringLiteral("known_hosts2"), QStringLiteral("server/10.0.0.1_3389.pem"),
                                             QStringLiteral("sdl-freerdp.json")},
                                            {QStringLiteral("known_hosts2"), QStringLiteral("server")}},
                    LinkedConfigurationCase{
                        "WithTheOlderFolderOnly", {QStringLiteral("certs/old.pem")}, {QStringLiteral("certs")}},
                    LinkedConfigurationCase{"WithoutStores", {QStringLiteral("notes.txt")}, {}}),
    [](const testing::TestParamInfo<LinkedConfigurationCase>& row) { return std::string(row.param.name); });

TEST_F(RedeemRoad, BaseEndingInSlashIsAccepted)
{
    HttpFixture server(answering(200, goodDetails));
    const RoadEnd end = openLinkWithApi(server.base() + QStringLiteral("/"));
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    ASSERT_EQ(server.requests().size(), 1u);
    // The address holds "//api/connect/redeem". Qt 6.4's HTTP stack normalizes path segments on the
    // wire, so there the server sees one slash; Qt 6.8's (Debian 13) sends the address unchanged.
    const bool normalizedOnTheWire = QLibraryInfo::version() < QVersionNumber(6, 8);
    EXPECT_EQ(server.requests()[0].target, normalizedOnTheWire ? "/api/connect/redeem" : "//api/connect/redeem");
}

TEST_F(RedeemRoad, RedirectIsFollowedWithTheToken)
{
    // The relative Location stays on the same host and port, which makes this hop an allowed one.
    // Any target but the first gets the good details, so the check of the second target below is
    // what proves the path.
    HttpFixture server([](int connection, const ReceivedRequest& request, const std::atomic<bool>& stopping) {
        if (request.target == "/api/connect/redeem")
            answering(307, "", "Location: /v2/redeem\r\n")(connection, request, stopping);
        else
            answering(200, goodDetails)(connection, request, stopping);
    });
    const RoadEnd end = openLinkWithApi(server.base());
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    const std::vector<ReceivedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Status 307 keeps method and body; a switch to GET would drop the token.
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/v2/redeem");
    EXPECT_EQ(requests[1].body, requests[0].body);
}

// A plain http answer from 127.0.0.1 must not send the token on in clear text to any other host: each
// hop is held to the rule of the configured address. The other host is a listener on another loopback
// address, which counts whether anything reached it.
struct RefusedHopCase {
    const char* name;
    const char* otherHost;  // the address the other listener binds
    const char* location;   // %1: the other listener's port
};

class RefusedHopRoad : public RedeemRoad, public testing::WithParamInterface<RefusedHopCase> {};

TEST_P(RefusedHopRoad, EndsAsUnreachableBeforeTheOtherHostIsContacted)
{
    HttpFixture other(answering(200, goodDetails), QString::fromLatin1(GetParam().otherHost));
    // The other listener has to be running before this line, as its port goes into the address.
    const QByteArray location = QString::fromLatin1(GetParam().location).arg(other.port()).toUtf8();
    HttpFixture server(answering(307, "", "Location: " + location + "\r\n"));
    const RoadEnd end = openLinkWithApi(server.base());
    expectEndedWithNotice(end, unreachableNotice);
    EXPECT_EQ(server.requests().size(), 1u);
    // Counts connections rather than requests, so even a connection opened and dropped without a
    // request fails.
    EXPECT_EQ(other.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, RefusedHopRoad,
    testing::Values(RefusedHopCase{"HttpToAnotherLoopbackAddress", "127.0.0.2",
                                   "http://127.0.0.2:%1/api/connect/redeem"},
                    RefusedHopCase{"HttpToIpv6Loopback", "::1", "http://[::1]:%1/api/connect/redeem"},
                    RefusedHopCase{"HttpBehindUserInformation", "127.0.0.2", "http://127.0.0.1@127.0.0.2:%1/"},
                    RefusedHopCase{"SchemeRelative", "127.0.0.2", "//127.0.0.2:%1/api/connect/redeem"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Configuration ---------------------------------------------------------------------------

struct ConfigurationCase {
    const char* name;
    std::optional<QJsonValue> api;  // none: the key is absent; "%1" stands for the server's port
};

class ConfigurationRoad : public RedeemRoad, public testing::WithParamInterface<ConfigurationCase> {};

// Sets the key itself instead of using openLinkWithApi, which always stores a string; here the
// value may be missing or a number.
TEST_P(ConfigurationRoad, RefusedBeforeAnyConnection)
{
    HttpFixture server(answering(200, goodDetails));
    QJsonValue api = GetParam().api.value_or(QJsonValue());
    if (api.isString())
        api = api.toString().arg(server.port());
    // Asks the case, not the local value, which is null when the key is absent; testing the local
    // one would blur "no key" and "null".
    if (GetParam().api)
        recording::recorder().infoDictionary.insert(QStringLiteral("QuenlarkAPI"), api);
    const RoadEnd end = recording::runRoad([] { openConnectionLink(QStringLiteral("quenlark://connect?t=") + token); });
    expectEndedWithNotice(end, configurationNotice);
    // The addresses carry the port of a live listener, so a connection made in spite of the bad
    // setting would be counted.
    EXPECT_EQ(server.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, ConfigurationRoad,
    testing::Values(ConfigurationCase{"Absent", std::nullopt}, ConfigurationCase{"Number", QJsonValue(8080)},
                    ConfigurationCase{"HttpLocalhost", QJsonValue(QStringLiteral("http://localhost:%1"))},
                    ConfigurationCase{"UpperCaseScheme", QJsonValue(QStringLiteral("HTTP://127.0.0.1:%1"))},
                    ConfigurationCase{"NotAnAddress", QJsonValue(QStringLiteral("127.0.0.1:%1"))}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(RedeemRoad, BadLinkSendsNothing)
{
    HttpFixture server(answering(200, goodDetails));
    // The address is a good one, so only the link, with CONNECT in capitals, can be the cause of
    // the notice.
    recording::recorder().infoDictionary.insert(QStringLiteral("QuenlarkAPI"), server.base());
    const RoadEnd end = recording::runRoad([] { openConnectionLink(QStringLiteral("quenlark://CONNECT?t=") + token); });
    expectEndedWithNotice(end, QStringLiteral("连接链接不正确，请回网站重新点「连接」。"));
    EXPECT_EQ(server.connections(), 0);
}

// ---- Proxies ---------------------------------------------------------------------------------

// Qt never proxies a loopback address on its own, so this shows only that nothing else sends the
// request astray; ProxyRefusalInNamespace covers a named host, which Qt would proxy.
TEST_F(RedeemRoad, ProxyVariablesPointingAtAListenerAreIgnored)
{
    HttpFixture proxy(closingAtOnce());
    HttpFixture server(answering(200, goodDetails));
    const QByteArray proxyAddress = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toUtf8();
    // Set after SetUp has cleared these variables; TearDown clears them again, so the next test
    // does not inherit them.
    for (const char* name : proxyVariables)
        qputenv(name, proxyAddress);
    const RoadEnd end = openLinkWithApi(server.base());
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(proxy.connections(), 0);
}

// ---- Certificates ------------------------------------------------------------------------------

TEST_F(RedeemRoad, SelfSignedCertificateIsRefused)
{
    // The certificate names the very address being called, so a mismatched name cannot be the
    // reason for the refusal; what remains is that nobody trusted signed it.
    QTemporaryDir certificates;
    ASSERT_TRUE(makeSelfSignedCertificate(certificates.path(), QStringLiteral("IP:127.0.0.1")));
    TlsFixture server(certificates.path(), {"--answer", "200", QString::fromUtf8(goodDetails)});
    // With no listener the road would show the same notice, and the test would pass without a
    // certificate ever being seen.
    ASSERT_NE(server.port(), 0);
    const RoadEnd end = openLinkWithApi(QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
    expectEndedWithNotice(end, unreachableNotice);
    // The refusal comes during the TLS handshake, before any HTTP is sent, so the token never
    // leaves the launcher.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
