#include "platform/common/http_answer.h"

#include <gtest/gtest.h>

namespace {

using platform::FinishedReply;
using platform::HttpAnswer;
using Error = QNetworkReply::NetworkError;

struct AnswerCase {
    const char* name;
    FinishedReply reply;
    bool failed;
    // nullopt means that no body is delivered and differs from an empty QByteArray, which is an
    // answer whose body is empty. The comparison in the test keeps the two apart.
    std::optional<QByteArray> body;
    // Expected on failures too: a connection reset after the status line still reports 200, and 0
    // stands for no status at all.
    int status;
};

// Qt reports an HTTP error status as a network error as well, so rows for such statuses pass both,
// for example 404 with ContentNotFoundError. The announced length and the encoding keep their
// defaults here.
FinishedReply replied(int status, QByteArray body, Error error = Error::NoError)
{
    FinishedReply reply;
    reply.status = status;
    reply.error = error;
    reply.body = std::move(body);
    return reply;
}

// The length counts only against a body that was not compressed. Eight bytes of 40 announced are a
// failure, and so is one of 2 under " Identity ", whose case and spaces must not matter; two bytes
// of 30 under gzip are a whole answer.
FinishedReply announcing(FinishedReply reply, qint64 length, QByteArray encoding = {})
{
    reply.announcedLength = length;
    reply.contentEncoding = std::move(encoding);
    return reply;
}

// Leaves the status unset, which the rows expect to come out as 0.
FinishedReply networkError(Error error)
{
    FinishedReply reply;
    reply.error = error;
    return reply;
}

// Replaces whatever error the reply had with the one Qt gives an aborted request. The
// InactivityLimit row has that same error without the flag, and both must fail.
FinishedReply limitReached(FinishedReply reply)
{
    reply.overallLimitReached = true;
    reply.error = Error::OperationCanceledError;
    return reply;
}

// Sets the same error as limitReached, so only the flag tells the two apart: this one gives an
// answer with an empty body, the other a failure. With both flags set, the size decides and the
// reply is still an answer.
FinishedReply tooLarge(FinishedReply reply)
{
    reply.bodyTooLarge = true;
    reply.error = Error::OperationCanceledError;
    return reply;
}

class HttpAnswerTable : public testing::TestWithParam<AnswerCase> {};

TEST_P(HttpAnswerTable, DecidesTheAnswer)
{
    const HttpAnswer answer = platform::answerFrom(GetParam().reply);
    EXPECT_EQ(answer.failed, GetParam().failed);
    EXPECT_EQ(answer.body, GetParam().body);
    EXPECT_EQ(answer.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HttpAnswerTable,
    testing::Values(
        AnswerCase{"Ok", replied(200, "{}"), false, QByteArray("{}"), 200},
        AnswerCase{"OkEmptyBody", replied(200, ""), false, QByteArray(""), 200},
        // HTTP error statuses are answers with their bodies.
        AnswerCase{"NotFound", replied(404, R"({"error":"x"})", Error::ContentNotFoundError), false,
                   QByteArray(R"({"error":"x"})"), 404},
        AnswerCase{"Forbidden", replied(403, "{}", Error::ContentAccessDenied), false, QByteArray("{}"), 403},
        AnswerCase{"ServerError", replied(500, "", Error::InternalServerError), false, QByteArray(""), 500},
        AnswerCase{"Unavailable", replied(503, "{}", Error::ServiceUnavailableError), false, QByteArray("{}"), 503},
        AnswerCase{"ProxyAuthenticationFromTheServer", replied(407, "{}", Error::ProxyAuthenticationRequiredError),
                   false, QByteArray("{}"), 407},
        AnswerCase{"UnknownStatus", replied(599, "{}", Error::UnknownServerError), false, QByteArray("{}"), 599},
        // A status error without a status line is no answer.
        AnswerCase{"StatusErrorWithoutStatus", networkError(Error::ContentNotFoundError), true, std::nullopt, 0},
        // Network errors and time-outs deliver no body, whatever arrived before them.
        AnswerCase{"Refused", networkError(Error::ConnectionRefusedError), true, std::nullopt, 0},
        AnswerCase{"InactivityLimit", networkError(Error::OperationCanceledError), true, std::nullopt, 0},
        AnswerCase{"TlsFailure", networkError(Error::SslHandshakeFailedError), true, std::nullopt, 0},
        AnswerCase{"ResetAfterTheStatus", replied(200, "{\"ho", Error::RemoteHostClosedError), true, std::nullopt, 200},
        AnswerCase{"OverallLimit", limitReached(replied(200, "{\"host\"")), true, std::nullopt, 200},
        AnswerCase{"OverallLimitBeforeAStatus", limitReached(FinishedReply{}), true, std::nullopt, 0},
        // A body past the limit is an answer no one can use: an empty body.
        AnswerCase{"BodyTooLarge", tooLarge(replied(200, "{")), false, QByteArray(""), 200},
        AnswerCase{"BodyTooLargeAtTheOverallLimit", limitReached(tooLarge(replied(200, "{"))), false, QByteArray(""),
                   200},
        // Cut short without an error: shorter than announced is no answer.
        AnswerCase{"CutShort", announcing(replied(200, "{\"host\":"), 40), true, std::nullopt, 200},
        AnswerCase{"CutShortIdentity", announcing(replied(200, "{"), 2, " Identity "), true, std::nullopt, 200},
        AnswerCase{"CutShortErrorStatus", announcing(replied(404, "{", Error::ContentNotFoundError), 2), true,
                   std::nullopt, 404},
        AnswerCase{"ExactLength", announcing(replied(200, "{}"), 2), false, QByteArray("{}"), 200},
        AnswerCase{"LongerThanAnnounced", announcing(replied(200, "{} "), 2), false, QByteArray("{} "), 200},
        // A compressed body's announced length is that of the compressed bytes.
        AnswerCase{"CompressedShorterThanAnnounced", announcing(replied(200, "{}"), 30, "gzip"), false,
                   QByteArray("{}"), 200},
        AnswerCase{"EmptyBodyAnnouncedEmpty", announcing(replied(204, ""), 0), false, QByteArray(""), 204}),
    [](const testing::TestParamInfo<AnswerCase>& row) { return std::string(row.param.name); });

// The launcher's own limits, which the road tests shorten: a silent server is given up after 15 s, a
// dripping one after a minute in all.
TEST(HttpLimits, AreFifteenSecondsOfSilenceAndAMinuteInAll)
{
    const platform::HttpLimits limits;
    EXPECT_EQ(limits.inactivityMilliseconds, 15000);
    EXPECT_EQ(limits.overallMilliseconds, 60000);
}

}  // namespace
