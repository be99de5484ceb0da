/*
 * Checks two kinds of text exchanged with a client: its arguments written out as lines, and
 * messages spotted in its log output. The argument rows fix what the text looks like and when the
 * whole list is refused. The log rows feed a watch with pieces in order and ask it once at the
 * end, first for a logged cancel and then, with a watch that is given its search text, for a
 * refused certificate. Both log suites share one row type.
 */
#include "client/core/cancel_watch.h"
#include "client/core/freerdp3_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TextCase {
    const char* name;
    std::vector<std::string> arguments;
    // No value means the list is refused as a whole, as when ` /p:secret` follows a good
    // `/v:host`. An empty string is a valid result, the one for an empty list.
    std::optional<std::string> text;
};

class Freerdp3TextTest : public testing::TestWithParam<TextCase> {};

TEST_P(Freerdp3TextTest, IsOneLineAnArgumentThatTheClientReadsBack)
{
    EXPECT_EQ(client::freerdp3ArgumentText(GetParam().arguments), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Freerdp3TextTest,
    testing::Values(
        TextCase{"Connection",
                 {"/v:10.0.0.1:3389", "/p:a b,c", "/title:远程电脑 - 办公室"},
                 "/v:10.0.0.1:3389\n/p:a b,c\n/title:远程电脑 - 办公室\n"},
        TextCase{"NoArguments", {}, ""},
        // An empty line would end the list there and drop the options after it without a word.
        TextCase{"EmptyArgumentsLeftOut", {"", "/v:host", "", "", "/cert:ignore", ""}, "/v:host\n/cert:ignore\n"},
        TextCase{"InnerAndTrailingSpacesKept", {"/p:pass word ", "/u:a\tb"}, "/p:pass word \n/u:a\tb\n"},
        TextCase{"LeadingSpace", {"/v:host", " /p:secret"}, std::nullopt},
        TextCase{"LeadingTab", {"\t/p:secret"}, std::nullopt}, TextCase{"OnlySpace", {" "}, std::nullopt},
        // The client cuts a trailing carriage return off: the password would change.
        TextCase{"TrailingCarriageReturn", {"/p:secret\r"}, std::nullopt},
        TextCase{"InnerCarriageReturnKept", {"/p:se\rcret"}, "/p:se\rcret\n"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct WatchCase {
    const char* name;
    // These views point into string literals and constexpr lines, which live as long as the
    // program. A view of a temporary string would dangle by the time the row runs.
    std::vector<std::string_view> pieces;
    bool seen;
};

class CancelWatchTest : public testing::TestWithParam<WatchCase> {};

TEST_P(CancelWatchTest, FindsTheCancelWhereverThePiecesAreCut)
{
    // One watch takes all pieces of a row, so a match may begin in one piece and end in a later
    // one: `ERRCONNECT_CONNECT_CAN` and `CELLED` count together. A line feed between `CANCELLE`
    // and `D` breaks the match.
    client::CancelWatch watch;
    for (const std::string_view piece : GetParam().pieces) {
        watch.feed(piece);
    }
    EXPECT_EQ(watch.cancelSeen(), GetParam().seen);
}

constexpr std::string_view closedLine =
    "[ERROR][com.freerdp.core] - [freerdp_abort_connect_context]: ERRCONNECT_CONNECT_CANCELLED [0x0002000B]\n";
// Shares the prefix `ERRCONNECT_CONNECT_` with the cancel line, so a watch that matched on the
// prefix alone would report a cancel here.
constexpr std::string_view lostLine =
    "[ERROR][com.freerdp.core] - [transport_default_write]: ERRCONNECT_CONNECT_TRANSPORT_FAILED [0x0002000D]\n";

// The last row feeds more output after the match, including a line cut off after 10 characters, to
// show that a later piece does not reset the result.
INSTANTIATE_TEST_SUITE_P(
    Logs, CancelWatchTest,
    testing::Values(
        WatchCase{"Nothing", {}, false}, WatchCase{"WholeLine", {closedLine}, true},
        WatchCase{"AfterOtherLines", {lostLine, lostLine, closedLine}, true},
        WatchCase{"LostConnectionOnly", {lostLine, lostLine}, false},
        WatchCase{"CutInTheName", {"...: ERRCONNECT_CONNECT_CAN", "CELLED [0x0002000B]\n"}, true},
        WatchCase{"CutIntoSingleCharacters", {"E", "R", "R", "CONNECT_", "C", "ONNECT_CANCELLE", "D", "\n"}, true},
        WatchCase{"OneCharacterShort", {"ERRCONNECT_CONNECT_CANCELLE", "\n", "D"}, false},
        WatchCase{"OtherCancel", {"ERRCONNECT_CONNECT_CANCEL"}, false},
        WatchCase{"SeenStaysSeen", {closedLine, lostLine, std::string_view(lostLine).substr(0, 10)}, true}),
    [](const testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

class CertificateRefusalWatchTest : public testing::TestWithParam<WatchCase> {};

TEST_P(CertificateRefusalWatchTest, FindsTheRefusalWhereverThePiecesAreCut)
{
    // Unlike the cancel watch, this one is told what to look for. The text must include the abort,
    // since `certificate not trusted` followed by a line feed is expected to go unnoticed.
    client::LogWatch watch(client::certificateRefusedLogText);
    for (const std::string_view piece : GetParam().pieces) {
        watch.feed(piece);
    }
    EXPECT_EQ(watch.seen(), GetParam().seen);
}

// As FreeRDP 3.10 and 2.11 write it.
constexpr std::string_view refusedLine =
    "[08:09:14:593] [4252:000010b2] [ERROR][com.freerdp.crypto] - [freerdp_tls_handshake]: certificate not trusted, "
    "aborting.\n";
// Has no function name between the tag and the message, unlike the line above, so the searched
// text cannot include one.
constexpr std::string_view refusedLine2 =
    "[08:09:11:727] [3612:3619] [ERROR][com.freerdp.crypto] - certificate not trusted, aborting.\n";
// Stands alone in one row and after a refusal in others, which shows that the refusal message
// decides and not this failure.
constexpr std::string_view tlsFailedLine =
    "[ERROR][com.freerdp.core] - [transport_default_connect_tls]: ERRCONNECT_TLS_CONNECT_FAILED [0x00020008]\n";

INSTANTIATE_TEST_SUITE_P(
    Logs, CertificateRefusalWatchTest,
    testing::Values(WatchCase{"Nothing", {}, false}, WatchCase{"WholeLine", {refusedLine}, true},
                    WatchCase{"BeforeTheTlsFailure", {refusedLine, tlsFailedLine}, true},
                    WatchCase{"AsFreerdp2WritesIt", {refusedLine2, tlsFailedLine}, true},
                    // A TLS alert ends with the same status but is no refused certificate.
                    WatchCase{"TlsFailureOnly", {tlsFailedLine}, false},
                    WatchCase{"CutInTheText", {"...: certificate not tru", "sted, abort", "ing.\n"}, true},
                    WatchCase{"WithoutTheAbort", {"certificate not trusted\n"}, false},
                    WatchCase{"CancelIsNoRefusal", {closedLine}, false}),
    [](const testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

}  // namespace
