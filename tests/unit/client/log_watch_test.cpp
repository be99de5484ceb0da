/*
 * Checks that client::LogWatch recognises a fixed text in a log that arrives in pieces cut at
 * arbitrary places. Each row names the sought text, the pieces in order of arrival and whether the
 * text should count as seen at the end. The rows cover the two texts the client code watches for,
 * a cancelled connection and a refused certificate, along with lines that come close to them.
 */
#include "client/core/log_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct WatchCase {
    const char* name;
    std::string_view sought;  // the text of the watch under test
    // Fed one by one in this order. An empty list stands for a client that logged nothing.
    std::vector<std::string_view> pieces;
    bool seen;
};

class LogWatchTest : public testing::TestWithParam<WatchCase> {};

TEST_P(LogWatchTest, FindsItsTextWhereverThePiecesAreCut)
{
    // A new watch for each row, since what it has seen carries over from one feed to the next.
    client::LogWatch watch(GetParam().sought);
    for (const std::string_view piece : GetParam().pieces) {
        watch.feed(piece);
    }
    // Asked once, after the last piece, so a match in an early piece must survive whatever follows
    // it.
    EXPECT_EQ(watch.seen(), GetParam().seen);
}

constexpr std::string_view cancel = client::cancelLogText;
constexpr std::string_view refusal = client::certificateRefusedLogText;

constexpr std::string_view closedLine =
    "[ERROR][com.freerdp.core] - [freerdp_abort_connect_context]: ERRCONNECT_CONNECT_CANCELLED [0x0002000B]\n";
// Shares the start ERRCONNECT_CONNECT_ with the cancel line, so a match on the common part alone
// would show up as a failure.
constexpr std::string_view lostLine =
    "[ERROR][com.freerdp.core] - [transport_default_write]: ERRCONNECT_CONNECT_TRANSPORT_FAILED [0x0002000D]\n";
// As FreeRDP 3.10 and 2.11 write it.
constexpr std::string_view refusedLine =
    "[08:09:14:593] [4252:000010b2] [ERROR][com.freerdp.crypto] - [freerdp_tls_handshake]: certificate not trusted, "
    "aborting.\n";
// Has no function name in brackets before the message, unlike refusedLine, so the sought text may
// not reach back that far.
constexpr std::string_view refusedLine2 =
    "[08:09:11:727] [3612:3619] [ERROR][com.freerdp.crypto] - certificate not trusted, aborting.\n";
constexpr std::string_view tlsFailedLine =
    "[ERROR][com.freerdp.core] - [transport_default_connect_tls]: ERRCONNECT_TLS_CONNECT_FAILED [0x00020008]\n";

// CancelOneCharacterShort feeds the name without its last letter, then a line feed, then "D". The
// line feed lies between them, so the joined text does not hold the name and the watch must stay
// unseen.
INSTANTIATE_TEST_SUITE_P(
    Logs, LogWatchTest,
    testing::Values(
        WatchCase{"CancelNothing", cancel, {}, false}, WatchCase{"CancelWholeLine", cancel, {closedLine}, true},
        WatchCase{"CancelAfterOtherLines", cancel, {lostLine, lostLine, closedLine}, true},
        WatchCase{"CancelLostConnectionOnly", cancel, {lostLine, lostLine}, false},
        WatchCase{"CancelCutInTheName", cancel, {"...: ERRCONNECT_CONNECT_CAN", "CELLED [0x0002000B]\n"}, true},
        WatchCase{"CancelCutIntoSingleCharacters",
                  cancel,
                  {"E", "R", "R", "CONNECT_", "C", "ONNECT_CANCELLE", "D", "\n"},
                  true},
        WatchCase{"CancelOneCharacterShort", cancel, {"ERRCONNECT_CONNECT_CANCELLE", "\n", "D"}, false},
        WatchCase{"CancelOtherCancel", cancel, {"ERRCONNECT_CONNECT_CANCEL"}, false},
        WatchCase{"CancelSeenStaysSeen", cancel, {closedLine, lostLine, lostLine.substr(0, 10)}, true},
        WatchCase{"RefusalNothing", refusal, {}, false}, WatchCase{"RefusalWholeLine", refusal, {refusedLine}, true},
        WatchCase{"RefusalBeforeTheTlsFailure", refusal, {refusedLine, tlsFailedLine}, true},
        WatchCase{"RefusalAsFreerdp2WritesIt", refusal, {refusedLine2, tlsFailedLine}, true},
        // A TLS alert ends with the same status but is no refused certificate.
        WatchCase{"RefusalTlsFailureOnly", refusal, {tlsFailedLine}, false},
        WatchCase{"RefusalCutInTheText", refusal, {"...: certificate not tru", "sted, abort", "ing.\n"}, true},
        WatchCase{"RefusalWithoutTheAbort", refusal, {"certificate not trusted\n"}, false},
        WatchCase{"RefusalCancelIsNoRefusal", refusal, {closedLine}, false}),
    [](const testing::TestParamInfo<WatchCase>& row) { return std::string(row.param.name); });

}  // namespace
