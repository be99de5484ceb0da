/*
 * Checks how the end of a client process becomes one session code, and what that code then means
 * to the user. client::sessionCode weighs the exit status or signal, the signals passed on, two
 * findings from the log and the adapter's own reason for ending the client. The codes then go to
 * sessionEndNotice, which gives a notice or stays silent, and to client::statusWithoutHook, which
 * squeezes them into a process status. Separate tests cover the refused certificate and the lost
 * connection.
 */
#include "client/core/session_code.h"
#include "report/session_end_notice.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

using client::ChildEnd;
using client::ChildEndKind;

// Builds the mask of forwarded signals from their numbers, so that rows can name signals instead
// of bits.
client::ForwardedSignals forwarded(std::initializer_list<int> numbers)
{
    client::ForwardedSignals result;
    for (const int number : numbers) {
        // Signal n takes bit n - 1: SIGHUP, 1, sets bit 0 and SIGTERM, 15, sets bit 14. Numbers
        // must lie between 1 and 64, as the shift is undefined outside that range. The one is
        // widened to 64 bits first because an int could not hold the upper signals.
        result.mask |= std::uint64_t{1} << (number - 1);
    }
    return result;
}

using client::CancelLogged;
using client::CertificateRefusalLogged;

struct CodeCase {
    const char* name;
    // The number beside the kind is an exit status for Exited and a signal number for
    // KilledBySignal.
    ChildEnd end;
    // An empty mask means no signal was passed on, so a death by SIGTERM then counts as coming
    // from elsewhere.
    client::ForwardedSignals forwarded;
    // Exit statuses stand for themselves and a death by signal n is 256 + n, so SIGSEGV, 11, gives
    // 267. A plain 11 is an end the user asked for, and 495 a refused certificate.
    int code;
    // The defaults let rows that don't concern the log or the adapter stop at the code. The fields
    // are filled by position, so a row that sets byAdapter has to spell out both log findings
    // before it.
    CancelLogged cancel = CancelLogged::No;
    CertificateRefusalLogged certificate = CertificateRefusalLogged::No;
    client::EndedByAdapter byAdapter = client::EndedByAdapter::No;
};

class SessionCodeTest : public testing::TestWithParam<CodeCase> {};

// Passes a row's five inputs through sessionCode and compares the single number that comes back.
TEST_P(SessionCodeTest, NamesHowTheClientEnded)
{
    EXPECT_EQ(client::sessionCode(GetParam().end, GetParam().forwarded, GetParam().cancel, GetParam().certificate,
                                  GetParam().byAdapter),
              GetParam().code);
}

// Together the rows fix an order of precedence. The adapter's own reason comes first:
// ReconnectLoopEndedQuietly gives 131 despite exit status 0 and a logged cancel. Next, a death by
// signal gives 11 if that same signal was forwarded and 256 + n otherwise, whatever the log says.
// Exit status 0 stays 0. For a failing status a logged refusal gives 495, ahead of a logged
// cancel, which gives 11. With neither, the status is passed on.
INSTANTIATE_TEST_SUITE_P(
    Ends, SessionCodeTest,
    testing::Values(
        CodeCase{"NormalEnd", {ChildEndKind::Exited, 0}, {}, 0},
        CodeCase{"ServerGone", {ChildEndKind::Exited, 131}, {}, 131},
        CodeCase{"WrongPassword", {ChildEndKind::Exited, 147}, {}, 147},
        CodeCase{"HighestStatus", {ChildEndKind::Exited, 255}, {}, 255},
        // A client that handles the forwarded signal and exits keeps its own status.
        CodeCase{"ExitAfterForwardedSignal", {ChildEndKind::Exited, 0}, forwarded({SIGTERM}), 0},
        CodeCase{"ForwardedTerm", {ChildEndKind::KilledBySignal, SIGTERM}, forwarded({SIGTERM}), 11},
        CodeCase{"ForwardedInterrupt", {ChildEndKind::KilledBySignal, SIGINT}, forwarded({SIGINT}), 11},
        CodeCase{"ForwardedHangup", {ChildEndKind::KilledBySignal, SIGHUP}, forwarded({SIGHUP, SIGTERM}), 11},
        CodeCase{"Crash", {ChildEndKind::KilledBySignal, SIGSEGV}, {}, 256 + SIGSEGV},
        CodeCase{"KilledFromOutside", {ChildEndKind::KilledBySignal, SIGKILL}, {}, 256 + SIGKILL},
        CodeCase{"TermNotFromTheAdapter", {ChildEndKind::KilledBySignal, SIGTERM}, {}, 256 + SIGTERM},
        // Asked to stop, but died of something else: not the user's doing.
        CodeCase{
            "CrashAfterForwardedTerm", {ChildEndKind::KilledBySignal, SIGSEGV}, forwarded({SIGTERM}), 256 + SIGSEGV},
        CodeCase{"HighestRealtimeSignal", {ChildEndKind::KilledBySignal, 64}, {}, 320},
        // The SDL client's 131 (or 1) after the user closed its window, told apart by its log.
        CodeCase{"FailureAfterLoggedCancel", {ChildEndKind::Exited, 131}, {}, 11, CancelLogged::Yes},
        CodeCase{"DisconnectAfterLoggedCancel", {ChildEndKind::Exited, 1}, {}, 11, CancelLogged::Yes},
        CodeCase{"NormalEndAfterLoggedCancel", {ChildEndKind::Exited, 0}, {}, 0, CancelLogged::Yes},
        CodeCase{
            "CrashAfterLoggedCancel", {ChildEndKind::KilledBySignal, SIGSEGV}, {}, 256 + SIGSEGV, CancelLogged::Yes},
        // A refused certificate ends with the status of any TLS failure (143), or 131 when 2.11 meets it on a
        // reconnect; only the log names it.
        CodeCase{"TlsFailureAfterLoggedRefusal",
                 {ChildEndKind::Exited, 143},
                 {},
                 495,
                 CancelLogged::No,
                 CertificateRefusalLogged::Yes},
        CodeCase{"ReconnectFailureAfterLoggedRefusal",
                 {ChildEndKind::Exited, 131},
                 {},
                 495,
                 CancelLogged::No,
                 CertificateRefusalLogged::Yes},
        CodeCase{"TlsFailureWithoutRefusal", {ChildEndKind::Exited, 143}, {}, 143},
        CodeCase{"NormalEndAfterLoggedRefusal",
                 {ChildEndKind::Exited, 0},
                 {},
                 0,
                 CancelLogged::No,
                 CertificateRefusalLogged::Yes},
        CodeCase{"RefusalOutranksACancel",
                 {ChildEndKind::Exited, 131},
                 {},
                 495,
                 CancelLogged::Yes,
                 CertificateRefusalLogged::Yes},
        CodeCase{"CrashAfterLoggedRefusal",
                 {ChildEndKind::KilledBySignal, SIGSEGV},
                 {},
                 256 + SIGSEGV,
                 CancelLogged::No,
                 CertificateRefusalLogged::Yes},
        CodeCase{"ForwardedTermAfterLoggedRefusal",
                 {ChildEndKind::KilledBySignal, SIGTERM},
                 forwarded({SIGTERM}),
                 11,
                 CancelLogged::No,
                 CertificateRefusalLogged::Yes},
        // The adapter's SIGTERM kills 2.11 outright and makes the SDL client exit 131: the adapter's reason decides.
        CodeCase{"DisconnectPressedOnTheSign",
                 {ChildEndKind::KilledBySignal, SIGTERM},
                 {},
                 11,
                 CancelLogged::No,
                 CertificateRefusalLogged::No,
                 client::EndedByAdapter::UserDisconnected},
        CodeCase{"DisconnectPressedSdlStatus",
                 {ChildEndKind::Exited, 131},
                 {},
                 11,
                 CancelLogged::No,
                 CertificateRefusalLogged::No,
                 client::EndedByAdapter::UserDisconnected},
        CodeCase{"ReconnectLoopEnded",
                 {ChildEndKind::KilledBySignal, SIGTERM},
                 {},
                 131,
                 CancelLogged::No,
                 CertificateRefusalLogged::No,
                 client::EndedByAdapter::ReconnectLoop},
        CodeCase{"ReconnectLoopEndedQuietly",
                 {ChildEndKind::Exited, 0},
                 {},
                 131,
                 CancelLogged::Yes,
                 CertificateRefusalLogged::No,
                 client::EndedByAdapter::ReconnectLoop}),
    [](const testing::TestParamInfo<CodeCase>& row) { return std::string(row.param.name); });

// The codes the adapter makes up must mean to the exit report what the adapter means by them.
struct ReportCase {
    const char* name;
    int code;
    // True when the user should get no notice at all. Otherwise the notice has to quote the code.
    bool silent;
};

class AdapterCodeReportTest : public testing::TestWithParam<ReportCase> {};

TEST_P(AdapterCodeReportTest, GivesTheIntendedNotice)
{
    // Both session lengths are tried, so for these codes neither the silence nor the quoted number
    // may depend on how long the session lasted.
    for (const bool longSession : {false, true}) {
        const std::optional<QString> notice = sessionEndNotice(GetParam().code, longSession);
        if (GetParam().silent) {
            EXPECT_FALSE(notice.has_value());
        } else {
            // An assertion that ends the test here, because the next check dereferences the
            // notice.
            ASSERT_TRUE(notice.has_value());
            // The unexpected-disconnection notice, naming the code for the support staff.
            EXPECT_TRUE(notice->contains(QStringLiteral("（代码 %1）").arg(GetParam().code))) << notice->toStdString();
        }
    }
}

// The last three rows take their code from sessionCode itself, so a change in its numbering is
// checked against the notices too. The forwarded SIGTERM comes out as 11 and must be silent, while
// the crash comes out as 267 and must be reported.
INSTANTIATE_TEST_SUITE_P(
    Codes, AdapterCodeReportTest,
    testing::Values(ReportCase{"EndedByUser", client::endedByUserCode, true},
                    ReportCase{"ClientMissing", client::clientMissingCode, false},
                    ReportCase{"ClientNotStarted", client::clientNotStartedCode, false},
                    ReportCase{"Crash", client::sessionCode({ChildEndKind::KilledBySignal, SIGSEGV}, {}), false},
                    ReportCase{"Killed", client::sessionCode({ChildEndKind::KilledBySignal, SIGKILL}, {}), false},
                    ReportCase{"ForwardedTerm",
                               client::sessionCode({ChildEndKind::KilledBySignal, SIGTERM}, forwarded({SIGTERM})),
                               true}),
    [](const testing::TestParamInfo<ReportCase>& row) { return std::string(row.param.name); });

// The code has to be distinct from anything a client can produce by itself, or an ordinary failure
// would be shown as a doubtful identity.
TEST(CertificateRefusedCode, IsNoClientStatusNorSignalAndGivesTheIdentityNotice)
{
    const int code = client::certificateRefusedCode;
    EXPECT_GT(code, 255);
    // Without forwarded signals these calls yield 257 to 320, the whole range for deaths by
    // signal. The check above has already ruled out the exit statuses up to 255.
    for (int signal = 1; signal <= 64; ++signal) {
        EXPECT_NE(code, client::sessionCode({ChildEndKind::KilledBySignal, signal}, {}));
    }
    const QString identity =
        QStringLiteral("无法确认这台远程电脑的身份，为了安全没有连接。\n\n请回网站「我的电脑」重新点「连接」；"
                       "一直这样请联系客服。");
    for (const bool longSession : {false, true}) {
        // Compares the entire text, so a change to the wording of the notice has to be made here
        // as well.
        EXPECT_EQ(sessionEndNotice(code, longSession), std::optional<QString>(identity));
    }
}

// Pairs a session code with the status the process should exit with. Codes may exceed 255, but a
// process status has one byte.
struct StatusCase {
    const char* name;
    int code;
    int status;
};

class StatusWithoutHookTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusWithoutHookTest, FitsAProcessStatus)
{
    EXPECT_EQ(client::statusWithoutHook(GetParam().code), GetParam().status);
}

// Codes from 0 to 255 pass unchanged. A death by signal moves from 256 + n to the shell's
// customary 128 + n, so 320 becomes 320 - 128 = 192. A negative or huge code becomes 1, so that it
// can't be cut down to a byte that happens to read as success.
INSTANTIATE_TEST_SUITE_P(Codes, StatusWithoutHookTest,
                         testing::Values(StatusCase{"Zero", 0, 0}, StatusCase{"ClientStatus", 131, 131},
                                         StatusCase{"Highest", 255, 255}, StatusCase{"Missing", 127, 127},
                                         StatusCase{"Signal", 256 + SIGSEGV, 128 + SIGSEGV},
                                         StatusCase{"RealtimeSignal", 320, 192}, StatusCase{"Negative", -3, 1},
                                         StatusCase{"Huge", 100000, 1}),
                         [](const testing::TestParamInfo<StatusCase>& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// Compares just the opening words, which leaves the rest of the notice free to change. The session
// counts as long here, and the other length is not covered by this test.
TEST(ReconnectLoopCode, GivesTheConnectionBrokeNoticeAfterALongSession)
{
    const std::optional<QString> notice = sessionEndNotice(client::connectionLostCode, true);
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->startsWith(QStringLiteral("和远程电脑的连接断了"))) << notice->toStdString();
}

}  // namespace
