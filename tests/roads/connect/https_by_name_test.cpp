// Cases that need a named https host the launcher trusts: Qt applies the environment's proxy to a
// named host (never to a loopback address), and a trusted certificate is what lets redirects be
// seen. They run in a network and mount namespace of their own, where the name resolves through a
// hosts file to 127.0.0.1, the only trusted certificate is the test's own, and nothing but
// loopback exists.
#include "tests/roads/connect/http_fixture.h"
#include "tests/roads/connect/redeem_road.h"
#include "tests/roads/connect/tls_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkProxyFactory>
#include <QProcess>

#include <unistd.h>

namespace {

using namespace redeem_road;

const QString apiHost = QStringLiteral("quenlark-api.test");
constexpr const char* fixturesVariable = "QUENLARK_NAMESPACE_FIXTURES";

bool runQuietly(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Why this machine gives no namespace with its loopback up, or empty: a container without
// CAP_NET_ADMIN makes the namespace but cannot bring up its loopback.
QString namespaceProblem()
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("/usr/bin/unshare"), {"--net", "--", "/usr/sbin/ip", "link", "set", "lo", "up"});
    if (!probe.waitForFinished(30000))
        return QStringLiteral("unshare did not finish");
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return {};
    const QStringList said = QString::fromLocal8Bit(probe.readAll()).trimmed().split(QLatin1Char('\n'));
    return said.constLast();
}

TEST(HttpsByName, CasesRunInTheirOwnNamespace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making network and mount namespaces needs root";
    if (const QString problem = namespaceProblem(); !problem.isEmpty())
        GTEST_SKIP() << "no network namespace of a test's own with loopback up can be made here (needs "
                        "CAP_NET_ADMIN): "
                     << problem.toStdString();
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());
    ASSERT_TRUE(makeSelfSignedCertificate(fixtures.path(), QStringLiteral("DNS:") + apiHost));
    QFile hosts(fixtures.filePath(QStringLiteral("hosts")));
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
    hosts.write("127.0.0.1 " + apiHost.toUtf8() + "\n");
    hosts.close();
    ASSERT_TRUE(QDir(fixtures.path()).mkdir(QStringLiteral("trusted")));
    ASSERT_TRUE(QFile::copy(fixtures.filePath(QStringLiteral("cert.pem")),
                            fixtures.filePath(QStringLiteral("trusted/cert.pem"))));
    ASSERT_TRUE(runQuietly(QStringLiteral("openssl"), {"rehash", fixtures.filePath(QStringLiteral("trusted"))}));

    // The mounts are made inside the new mount namespace only, so the machine's files stay as they are.
    const QString script = QStringLiteral("ip link set lo up && mount --bind \"$%1/hosts\" /etc/hosts && "
                                          "mount --bind \"$%1/trusted\" /etc/ssl/certs && exec \"$@\"")
                               .arg(QLatin1String(fixturesVariable));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(fixturesVariable), fixtures.path());
    // A sanitized build's leak check tells a system library's leak by the library's name, which only the full
    // stack shows: the proxy library's callers in GLib keep no frame pointers. Only this small run pays for it.
    const QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       leakOptions + (leakOptions.isEmpty() ? "" : ":") + QStringLiteral("fast_unwind_on_malloc=0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/usr/bin/unshare"),
                {"--net", "--mount", "--", "/bin/sh", "-c", script, "sh", QCoreApplication::applicationFilePath(),
                 "--gtest_filter=DISABLED_InOwnNamespace.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(150000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests.")) << output.toStdString();
}

// ---- Run only by the test above, inside the namespace -----------------------------------------

class DISABLED_InOwnNamespace : public RedeemRoad {
protected:
    void SetUp() override
    {
        RedeemRoad::SetUp();
        certificates = qEnvironmentVariable(fixturesVariable);
        ASSERT_FALSE(certificates.isEmpty()) << "run through HttpsByName";
    }

    QString apiAt(int port) const { return QStringLiteral("https://%1:%2").arg(apiHost).arg(port); }

    QString certificates;
};

TEST_F(DISABLED_InOwnNamespace, ProxyVariablesAreIgnoredForANamedHost)
{
    TlsFixture server(certificates, {"--answer", "200", QString::fromUtf8(goodDetails)});
    ASSERT_NE(server.port(), 0);
    HttpFixture proxy(closingAtOnce());
    const QByteArray proxyAddress = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toUtf8();
    for (const char* name : proxyVariables)
        qputenv(name, proxyAddress);

    // Without the launcher's own settings Qt would send this request to the listener.
    const QList<QNetworkProxy> systemChoice =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(apiAt(server.port()))));
    ASSERT_FALSE(systemChoice.isEmpty());
    EXPECT_EQ(systemChoice[0].type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(systemChoice[0].port(), proxy.port());

    const RoadEnd end = openLinkWithApi(apiAt(server.port()));
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    const std::vector<QJsonObject> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value(QLatin1String("body")).toString(), QStringLiteral(R"({"token":"%1"})").arg(token));
    EXPECT_EQ(proxy.connections(), 0);
}

TEST_F(DISABLED_InOwnNamespace, RedirectWithinHttpsIsFollowed)
{
    TlsFixture server(
        certificates,
        {"--answer", "200", QString::fromUtf8(goodDetails), "--redirect", "/api/connect/redeem", "308", "/v2/redeem"});
    ASSERT_NE(server.port(), 0);
    const RoadEnd end = openLinkWithApi(apiAt(server.port()));
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    const std::vector<QJsonObject> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].value(QLatin1String("path")).toString(), QStringLiteral("/v2/redeem"));
    EXPECT_EQ(requests[1].value(QLatin1String("body")), requests[0].value(QLatin1String("body")));
}

TEST_F(DISABLED_InOwnNamespace, RedirectFromHttpsToHttpIsRefused)
{
    // The token must not go on in clear text, so this redirect ends like a network failure.
    HttpFixture plain(answering(200, goodDetails));
    TlsFixture server(certificates, {"--redirect", "/api/connect/redeem", "307", plain.base() + "/api/connect/redeem"});
    ASSERT_NE(server.port(), 0);
    const RoadEnd end = openLinkWithApi(apiAt(server.port()));
    expectEndedWithNotice(end, unreachableNotice);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(plain.connections(), 0);
}

}  // namespace
