// The link road's trace: which step ended the road and how the service answered, but never the token of the
// link nor the password of the answer.
#include "tests/roads/connect/http_fixture.h"
#include "tests/roads/connect/redeem_road.h"

#include <QRegularExpression>

#include <optional>

namespace {

using namespace redeem_road;

// Base for the trace tests: it points QUENLARK_LOG at a file below the test's home folder, lets a
// road run, and reads the file back either raw, to search for secrets, or as steps, to compare the
// outcome.
class RedeemTraceRoad : public RedeemRoad {
protected:
    void SetUp() override
    {
        RedeemRoad::SetUp();
        // An unset variable is kept apart from an empty one, so that TearDown can remove it again
        // instead of leaving it set to nothing.
        savedLog = qEnvironmentVariableIsSet("QUENLARK_LOG") ? std::optional(qgetenv("QUENLARK_LOG")) : std::nullopt;
        qputenv("QUENLARK_LOG", QFile::encodeName(tracePath()));
    }

    void TearDown() override
    {
        if (savedLog)
            qputenv("QUENLARK_LOG", *savedLog);
        else
            qunsetenv("QUENLARK_LOG");
        RedeemRoad::TearDown();
    }

    QString tracePath() const { return home.path() + QStringLiteral("/trace.txt"); }

    // A file that can't be opened reads as empty. The searches for secrets would pass on that, so
    // each test also compares the steps, which then come out too few.
    QByteArray trace() const
    {
        QFile file(tracePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The steps, without the time, the program with its version and the process that begin each line.
    QStringList steps() const
    {
        QStringList result;
        for (const QString& line : QString::fromUtf8(trace()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            result.append(line.section(QLatin1Char(' '), 3));
        return result;
    }

    std::optional<QByteArray> savedLog;
};

struct TracedAnswerCase {
    const char* name;
    // A factory and not a Responder, so it is built when the test runs and not while the suite is
    // being registered.
    std::function<Responder()> responder;
    QStringList lines;  // the steps after the request was sent, as regular expressions
};

class TracedAnswerTest : public RedeemTraceRoad, public testing::WithParamInterface<TracedAnswerCase> {};

TEST_P(TracedAnswerTest, NamesTheOutcomeAndHoldsNoSecret)
{
    HttpFixture server(GetParam().responder());
    static_cast<void>(openLinkWithApi(server.base()));

    const QStringList lines = steps();
    // Every case shares these three steps and adds its own. The server's address is escaped
    // because its dots would otherwise match any character.
    const QStringList expected =
        QStringList{QStringLiteral("link road: link accepted"), QStringLiteral("link road: link claimed"),
                    QStringLiteral("link road: redeem request sent to ") + QRegularExpression::escape(server.base())
                        + QStringLiteral("/api/connect/redeem")}
        + GetParam().lines;
    // Stops the test on a different count, since the loop below indexes expected by the positions
    // in lines.
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();
    // The group keeps both anchors in force for the whole pattern, even if a case uses
    // alternatives; a step with extra text before or after fails.
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(?:%1)$").arg(expected[i])).match(lines[i]).hasMatch())
            << lines[i].toStdString() << "\n  expected " << expected[i].toStdString();
    // Searches the raw file and not the steps, so the fields cut from each line are covered too.
    EXPECT_FALSE(trace().contains(token.toUtf8()));
    EXPECT_FALSE(trace().contains(goodPassword));
    // Read with cat, the trace shows only what it says: no control, separator or bidi control raw.
    for (const char32_t c : QString::fromUtf8(trace()).toStdU32String())
        EXPECT_TRUE(c == U'\n' || !(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x202E))
            << "U+" << std::hex << static_cast<unsigned>(c);
}

// The lines are patterns, so literal dots, brackets and backslashes are escaped. In the 403 case
// with 300 extra bytes, the text goes on after a newline, yet only its first line may appear in
// the trace.
INSTANTIATE_TEST_SUITE_P(
    Answers, TracedAnswerTest,
    testing::Values(
        TracedAnswerCase{
            "Accepted",
            [] { return answering(200, goodDetails); },
            {QStringLiteral("link road: redeem answer: accepted, status 200"),
             QStringLiteral("link road: connection details: 127\\.0\\.0\\.1 port 3390, user alice, 0 pinned "
                            "certificates"),
             QStringLiteral("tunnel check: route through lo \\(kind [^)]*\\), no tunnel"),
             QStringLiteral("link road: computer claimed"), QStringLiteral("settings file: written"),
             QStringLiteral("start: .*")}},
        TracedAnswerCase{"FailedStatusShowsTheServicesTextBounded",
                         [] { return answering(403, R"({"error":"链接已用过。\n)" + QByteArray(300, 'x') + R"("})"); },
                         {QStringLiteral("link road: redeem answer: failed status, status 403"),
                          QStringLiteral("notice shown: 链接已用过。"), QStringLiteral("notice closed: button 0")}},
        TracedAnswerCase{
            "ControlsOfTheServicesTextAreEscaped",
            [] {
                return answering(
                    403,
                    R"({"error":"\u001b]52;c;aWQ=\u0007\u001b[2J\r2026-01-01T00:00:00.000Z forged\u009b2J\u202egnp.exe"})");
            },
            {QStringLiteral("link road: redeem answer: failed status, status 403"),
             QStringLiteral("notice shown: \\\\x1b\\]52;c;aWQ=\\\\x07\\\\x1b\\[2J\\\\x0d2026-01-01T00:00:00\\.000Z "
                            "forged\\\\x9b2J\\\\u\\{202e\\}gnp\\.exe"),
             QStringLiteral("notice closed: button 0")}},
        TracedAnswerCase{"BadContent",
                         [] { return answering(200, "host=127.0.0.1"); },
                         {QStringLiteral("link road: redeem answer: bad content, status 200"),
                          QStringLiteral("notice shown: 服务器返回的内容不正确，请联系客服。"),
                          QStringLiteral("notice closed: button 0")}},
        TracedAnswerCase{"Unreachable",
                         [] { return closingAtOnce(); },
                         {QStringLiteral("link road: redeem answer: unreachable, status 0"),
                          QStringLiteral("notice shown: .*"), QStringLiteral("notice closed: button 0")}},
        TracedAnswerCase{"DetailsRefused",
                         [] { return answering(200, R"({"host":"127.0.0.1 /admin","username":"a","password":"b"})"); },
                         {QStringLiteral("link road: redeem answer: accepted, status 200"),
                          QStringLiteral("link road: connection details refused"),
                          QStringLiteral("notice shown: 服务器返回的连接信息不正确，请联系客服。"),
                          QStringLiteral("notice closed: button 0")}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(RedeemTraceRoad, RefusedLinkIsTracedWithoutItsText)
{
    const QString link = QStringLiteral("quenlark://connect?x=") + token;
    static_cast<void>(recording::runRoad([&] { openConnectionLink(link); }));

    // An exact list, so it also proves that a refused link is neither claimed nor followed by a
    // request.
    EXPECT_EQ(steps(),
              (QStringList{QStringLiteral("link road: link refused"),
                           QStringLiteral("notice shown: 连接链接不正确，请回网站重新点「连接」。"),
                           QStringLiteral("notice closed: button 0")}));
    EXPECT_FALSE(trace().contains(token.toUtf8()));
}

}  // namespace
