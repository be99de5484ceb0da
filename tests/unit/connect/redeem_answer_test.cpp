/*
 * Pins down two decisions about redeeming over HTTP: whether an address may be used, and what the
 * server's answer amounts to. classifyRedeemAnswer runs over a table of exchanges built by hand
 * and must give both the kind and the exact notice. redeemAddressAllowed runs over a table of base
 * addresses, each with the redeem path added. Neither table needs a server, so failed exchanges
 * are written down as plain values.
 */
#include "connect/redeem_request.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace {

using Kind = RedeemVerdict::Kind;

// The three fixed notices are compared character by character, so a change of wording has to be
// made here as well. They belong to Unreachable, to BadContent, and to a FailedStatus whose body
// has no error string.
const QString unreachable = QStringLiteral("连不上服务器，请检查网络后回网站重新点「连接」。");
const QString badContent = QStringLiteral("服务器返回的内容不正确，请联系客服。");
const QString connectionFailed = QStringLiteral("连接失败，请回网站重新点「连接」。");
// Complete details, used again with a failed exchange and with statuses 201 and 0 to show that a
// good body alone is not enough to be accepted.
const QByteArray goodDetails = R"({"host":"127.0.0.1","username":"alice","password":"pw","port":3390})";

struct AnswerCase {
    const char* name;
    platform::HttpAnswer exchange;
    Kind kind;
    // Empty for Accepted, but also for the EmptyErrorString row, so an empty notice does not by
    // itself mean success.
    QString notice;
};

class RedeemAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(RedeemAnswerTest, ClassifiesInOrder)
{
    const RedeemVerdict verdict = classifyRedeemAnswer(GetParam().exchange);
    EXPECT_EQ(verdict.kind, GetParam().kind);
    EXPECT_EQ(verdict.notice, GetParam().notice);
    // Only an accepted verdict has its answer examined: finding port 3390 there shows that the
    // parsed body was passed on.
    if (verdict.kind == Kind::Accepted) {
        EXPECT_EQ(verdict.answer.value(QLatin1String("port")).toInt(), 3390);
    }
}

// Takes the status first for readable rows and puts the values into the order of the aggregate:
// body, failed, status. A body of std::nullopt means that none came, which the rows keep apart
// from an empty one: the first is Unreachable, the second BadContent.
platform::HttpAnswer answer(int status, std::optional<QByteArray> body, bool failed = false)
{
    return platform::HttpAnswer{std::move(body), failed, status};
}

// Rows with two things wrong fix the order of the checks. A failed exchange or a missing body
// comes first, so good details with the failed flag are Unreachable. Next the body must be a JSON
// object, which makes the 403 HTML page BadContent. Only then does the status count: 200 is
// accepted, while 201, 403, 500 and 0 are FailedStatus. The notice is then the body's error if
// that is a string, unchanged even with markup or when empty, and otherwise the fixed text.
INSTANTIATE_TEST_SUITE_P(
    Answers, RedeemAnswerTest,
    testing::Values(
        AnswerCase{"Accepted", answer(200, goodDetails), Kind::Accepted, {}},
        AnswerCase{"ErrorBeatsAGoodBody", answer(200, goodDetails, true), Kind::Unreachable, unreachable},
        AnswerCase{"ErrorWithoutStatus", answer(0, std::nullopt, true), Kind::Unreachable, unreachable},
        AnswerCase{"NoBodyAtAll", answer(200, std::nullopt), Kind::Unreachable, unreachable},
        AnswerCase{"EmptyBody200", answer(200, QByteArray("")), Kind::BadContent, badContent},
        AnswerCase{"EmptyBody500", answer(500, QByteArray("")), Kind::BadContent, badContent},
        AnswerCase{"InvalidJson", answer(200, QByteArray("{host:")), Kind::BadContent, badContent},
        AnswerCase{"Array", answer(200, QByteArray(R"([{"host":"127.0.0.1"}])")), Kind::BadContent, badContent},
        AnswerCase{"BareNumber", answer(200, QByteArray("3")), Kind::BadContent, badContent},
        AnswerCase{"BareString", answer(200, QByteArray(R"("ok")")), Kind::BadContent, badContent},
        AnswerCase{"ErrorPageNotJsonBeatsTheStatus", answer(403, QByteArray("<html>Forbidden</html>")),
                   Kind::BadContent, badContent},
        AnswerCase{"Status403WithErrorString", answer(403, QByteArray(R"({"error":"令牌已用过"})")), Kind::FailedStatus,
                   QStringLiteral("令牌已用过")},
        AnswerCase{"ErrorStringWithMarkupUnchanged",
                   answer(403, QByteArray(R"({"error":"<b>注意</b> <a href=\"https://x.example/\">点这里</a>"})")),
                   Kind::FailedStatus, QStringLiteral("<b>注意</b> <a href=\"https://x.example/\">点这里</a>")},
        AnswerCase{"Status403WithErrorNumber", answer(403, QByteArray(R"({"error":5})")), Kind::FailedStatus,
                   connectionFailed},
        AnswerCase{"Status403WithoutError", answer(403, QByteArray("{}")), Kind::FailedStatus, connectionFailed},
        AnswerCase{"EmptyErrorString", answer(500, QByteArray(R"({"error":""})")), Kind::FailedStatus, QString("")},
        AnswerCase{"Status201WithGoodDetails", answer(201, goodDetails), Kind::FailedStatus, connectionFailed},
        AnswerCase{"Status201WithErrorString", answer(201, QByteArray(R"({"error":"稍后再试"})")), Kind::FailedStatus,
                   QStringLiteral("稍后再试")},
        AnswerCase{"NotHttpStatusZero", answer(0, goodDetails), Kind::FailedStatus, connectionFailed}),
    [](const auto& row) { return std::string(row.param.name); });

struct AddressCase {
    const char* name;
    // The test appends /api/connect/redeem to this, so the Empty row is judged as a bare path
    // without scheme or host, and HttpsTrailingSlash as an address with a double slash.
    const char* base;
    bool allowed;
};

class RedeemAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(RedeemAddressTest, HttpsAnywhereHttpOnlyOnLoopbackAddress)
{
    EXPECT_EQ(redeemAddressAllowed(QString::fromUtf8(GetParam().base) + QStringLiteral("/api/connect/redeem")),
              GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RedeemAddressTest,
    testing::Values(AddressCase{"Https", "https://api.example.com", true},
                    AddressCase{"HttpsUpperCaseHost", "https://API.EXAMPLE.COM", true},
                    AddressCase{"HttpsWithPortAndPath", "https://api.example.com:8443/v1", true},
                    AddressCase{"HttpsTrailingSlash", "https://api.example.com/", true},
                    AddressCase{"HttpsLoopback", "https://127.0.0.1:8443", true},
                    AddressCase{"HttpLoopbackAddress", "http://127.0.0.1:8080", true},
                    AddressCase{"HttpLoopbackAddressNoPort", "http://127.0.0.1", true},
                    AddressCase{"HttpLoopbackWithUser", "http://me@127.0.0.1:8080", true},
                    AddressCase{"HttpLocalhost", "http://localhost:8080", false},
                    AddressCase{"HttpOtherLoopbackAddress", "http://127.0.0.2:8080", false},
                    AddressCase{"HttpShortLoopbackForm", "http://127.1:8080", false},
                    AddressCase{"HttpIpv6Loopback", "http://[::1]:8080", false},
                    AddressCase{"HttpOtherHost", "http://api.example.com", false},
                    AddressCase{"HttpUserLooksLikeLoopback", "http://127.0.0.1@api.example.com", false},
                    AddressCase{"HttpEncodedLoopback", "http://127.0.0.%31:8080", false},
                    AddressCase{"UpperCaseHttp", "HTTP://127.0.0.1:8080", false},
                    AddressCase{"UpperCaseHttps", "HTTPS://api.example.com", false},
                    AddressCase{"MixedCaseHttps", "Https://api.example.com", false},
                    AddressCase{"OtherScheme", "ftp://127.0.0.1", false},
                    AddressCase{"NoScheme", "api.example.com", false}, AddressCase{"Empty", "", false},
                    AddressCase{"BadPort", "http://127.0.0.1:80a", false},
                    AddressCase{"BadEscape", "https://api.example.com/%zz", false},
                    AddressCase{"SpaceInHost", "https://api example.com", false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
