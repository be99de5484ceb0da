/*
 * Pins down how the end of a remote session is turned into what the user is told. Exit text is
 * read into a number by exitCodeFromText, isLongSession and machineSlept judge the session from
 * recorded clock values, and sessionEndNotice picks a message from the code and those two answers,
 * or no message at all. The expected messages are spelled out here from two shared fragments, so a
 * change of wording in the product has to be repeated in these helpers. The tests keep no state
 * between them and can run in any order.
 */
#include "report/session_end_notice.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Carries no closing punctuation: the sentence around it differs, so each user adds its own
// ending, a full stop in one notice and a semicolon in another.
const QString retry = QStringLiteral("回网站「我的电脑」重新点「连接」");
const QString advice = QStringLiteral("连接时请先关掉代理、VPN 或加速器软件，我们的线路国内直连就通，开着反而更慢。");

// Expected for the lost-connection codes after a long session, when the user was already working;
// unreachableNotice() is the counterpart for a short one, where the connection may never have come
// up. Both end with the proxy advice.
QString brokeNotice()
{
    return QStringLiteral("和远程电脑的连接断了（可能是网络不稳，或远程电脑在重启）。\n\n请") + retry
        + QStringLiteral("；一直连不上请联系客服。\n\n") + advice;
}

QString unreachableNotice()
{
    return QStringLiteral("连不上远程电脑。\n\n可能是远程电脑正在开机或重启，或者这边网络不通。请等一两分钟，再")
        + retry + QStringLiteral("；一直连不上请联系客服。\n\n") + advice;
}

// Takes the code as text so that the sign is kept as printed. Unlike the two notices above, it
// leaves out the proxy advice and asks the user to pass the code on.
QString unexpectedNotice(const QString& code)
{
    return QStringLiteral("连接意外断开（代码 ") + code + QStringLiteral("）。\n\n请") + retry
        + QStringLiteral("；反复出现请联系客服，并告诉客服这个代码。");
}

QString passwordNotice()
{
    return QStringLiteral("登录远程电脑失败（密码不对）。\n\n如果刚重置过密码或重装过系统，等一两分钟再") + retry
        + QStringLiteral("；还不行请联系客服。");
}

// An expected value of std::nullopt means that the session ends silently, which is different from
// a notice with empty text.
struct NoticeCase {
    int code;
    bool longSession;
    std::optional<QString> expected;
};

class SessionEndNoticeTest : public testing::TestWithParam<NoticeCase> {};

TEST_P(SessionEndNoticeTest, GivesTheNoticeOfTheCode)
{
    // The sleep argument is left at its default here, so the table also fixes that default: for
    // 141 it must give the same text as MachineSlept::No.
    EXPECT_EQ(sessionEndNotice(GetParam().code, GetParam().longSession), GetParam().expected);
}

std::vector<NoticeCase> noticeCases()
{
    std::vector<NoticeCase> cases;
    // Silent endings stay silent for both lengths, giving eight rows from four codes.
    for (int code : {0, 2, 11, 145})
        for (bool longSession : {false, true})
            cases.push_back({code, longSession, std::nullopt});
    cases.push_back(
        {1, false, QStringLiteral("远程电脑那边结束了这次连接（比如正在重启）。\n\n等一两分钟，再") + retry + "。"});
    cases.push_back(
        {3, false, QStringLiteral("很久没有操作，连接已自动断开。\n\n") + retry + QStringLiteral("就能接着用。")});
    cases.push_back({4, true, QStringLiteral("登录等待太久，连接已断开。\n\n请") + retry + "。"});
    cases.push_back(
        {5, false, QStringLiteral("这台远程电脑在别处被连上了，这里已自动断开。\n\n想在这里接着用，") + retry + "。"});
    // The parity test merely mixes the lengths: 10 is checked as a long session and 149 as a short
    // one, and both must give the password notice.
    for (int code : {10, 132, 134, 148, 149, 152, 154, 155, 157})
        cases.push_back({code, code % 2 == 0, passwordNotice()});
    // In this table these are the codes whose text depends on the session length, so both rows are
    // needed: 141 gives brokeNotice() when long and unreachableNotice() when short.
    for (int code : {131, 133, 139, 140, 141, 142, 143, 147, 150}) {
        cases.push_back({code, true, brokeNotice()});
        cases.push_back({code, false, unreachableNotice()});
    }
    cases.push_back(
        {135, false, QStringLiteral("登录失败次数太多，账号被暂时锁住了。\n\n请 30 分钟后再试，或联系客服。")});
    cases.push_back({160, false, QStringLiteral("远程电脑正在开机。\n\n请等一两分钟，再") + retry + "。"});
    // The adapter's code for a refused certificate: written out, without the proxy advice, however long.
    for (bool longSession : {false, true})
        cases.push_back(
            {495, longSession,
             QStringLiteral("无法确认这台远程电脑的身份，为了安全没有连接。\n\n请回网站「我的电脑」重新点「连接」；"
                            "一直这样请联系客服。")});
    // Codes without a text of their own must still produce a notice showing the number. The list
    // takes gaps between the known codes, neighbours of 495, negatives and both ends of int.
    for (int code : {6,   9,   12,  23,  24,  130, 136, 138, 144, 146,     151,    153,
                     156, 158, 159, 161, 300, 494, 496, -3,  -1,  INT_MAX, INT_MIN})
        cases.push_back({code, false, unexpectedNotice(QString::number(code))});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CodeTable, SessionEndNoticeTest, testing::ValuesIn(noticeCases()), [](const auto& row) {
    const int code = row.param.code;
    // GoogleTest accepts only letters, digits and underscores in these names and requires them to
    // be unique, hence "Minus" for the sign and the length suffix: -3 becomes Minus3Short.
    // Widening before negating matters for INT_MIN, whose positive value does not fit in an int.
    // Adding a row that repeats a code and length would clash.
    return (code < 0 ? "Minus" + std::to_string(-static_cast<long long>(code)) : std::to_string(code))
        + (row.param.longSession ? "Long" : "Short");
});

TEST(SessionEndNotice, UnexpectedCodeShowsTheSignedNumber)
{
    // The full-width brackets are part of the match, so a lost sign, or extra digits around the
    // number, would fail.
    EXPECT_TRUE(sessionEndNotice(-3, false)->contains(QStringLiteral("（代码 -3）")));
    EXPECT_TRUE(sessionEndNotice(300, false)->contains(QStringLiteral("（代码 300）")));
}

struct CodeTextCase {
    const char* text;
    int expected;
};

class ExitCodeFromTextTest : public testing::TestWithParam<CodeTextCase> {};

// Leading white space and one sign are accepted, then digits up to the first other character:
// "12abc" gives 12 and "0x10" gives 0. Text without digits in that place also gives 0. Beyond
// atoi's defined behaviour, values out of range stop at INT_MAX or INT_MIN.
TEST_P(ExitCodeFromTextTest, ReadsLikeAtoi)
{
    EXPECT_EQ(exitCodeFromText(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ExitCodeFromTextTest,
                         testing::Values(CodeTextCase{"141", 141}, CodeTextCase{"0", 0}, CodeTextCase{"-3", -3},
                                         CodeTextCase{"+7", 7}, CodeTextCase{"  \t\n42", 42}, CodeTextCase{"12abc", 12},
                                         CodeTextCase{"abc", 0}, CodeTextCase{"", 0}, CodeTextCase{"-", 0},
                                         CodeTextCase{" - 5", 0}, CodeTextCase{"0x10", 0},
                                         CodeTextCase{"2147483647", INT_MAX}, CodeTextCase{"2147483648", INT_MAX},
                                         CodeTextCase{"4294967297", INT_MAX},
                                         CodeTextCase{"99999999999999999999999", INT_MAX},
                                         CodeTextCase{"-2147483648", INT_MIN}, CodeTextCase{"-2147483649", INT_MIN},
                                         CodeTextCase{"-99999999999999999999999", INT_MIN}));

TEST(ExitCodeFromText, OutOfRangeCodesNeverBecomeSilent)
{
    // 4294967296 would wrap to 0 (silent) in 32-bit arithmetic.
    EXPECT_TRUE(sessionEndNotice(exitCodeFromText("4294967296"), false).has_value());
    // The negative multiple of 2^32 would wrap to 0 as well. Held at INT_MIN instead, it falls
    // under the unexpected codes and is reported.
    EXPECT_TRUE(sessionEndNotice(exitCodeFromText("-4294967296"), false).has_value());
}

// The start is text in whole seconds, with std::nullopt for a variable that is not set; now is a
// number in the same unit and may carry a fraction.
struct LongSessionCase {
    const char* name;
    std::optional<QByteArray> start;
    double now;
    bool expected;
};

class LongSessionTest : public testing::TestWithParam<LongSessionCase> {};

TEST_P(LongSessionTest, LongOnlyAfterThirtySeconds)
{
    EXPECT_EQ(isLongSession(GetParam().start, GetParam().now), GetParam().expected);
}

// The limit is strict: 30.0 seconds is not long, 30.001 is. A missing start gives false, but an
// empty or unreadable one counts as 0, which makes the elapsed time huge and the answer true. The
// last row tells partial reading from failure: "1700000000xyz" leaves 20 seconds and false,
// whereas reading it as 0 would give true.
INSTANTIATE_TEST_SUITE_P(
    Starts, LongSessionTest,
    testing::Values(LongSessionCase{"NoVariable", std::nullopt, 1.7e9, false},
                    LongSessionCase{"ThirtyOneSeconds", QByteArray("1700000000"), 1700000031.0, true},
                    LongSessionCase{"ExactlyThirty", QByteArray("1700000000"), 1700000030.0, false},
                    LongSessionCase{"JustOverThirty", QByteArray("1700000000"), 1700000030.001, true},
                    LongSessionCase{"TenSeconds", QByteArray("1700000000"), 1700000010.0, false},
                    LongSessionCase{"StartInFuture", QByteArray("1700000100"), 1700000000.0, false},
                    LongSessionCase{"EmptyCountsFrom1970", QByteArray(""), 1700000000.0, true},
                    LongSessionCase{"LettersCountFrom1970", QByteArray("soon"), 1700000000.0, true},
                    LongSessionCase{"LeadingNumberIsRead", QByteArray("1700000000xyz"), 1700000020.0, false}),
    [](const auto& row) { return std::string(row.param.name); });

struct SleptCase {
    const char* name;
    std::optional<QByteArray> startSuspended;
    double nowSuspended;
    MachineSlept expected;
};

class MachineSleptTest : public testing::TestWithParam<SleptCase> {};

TEST_P(MachineSleptTest, OnlyWhenTheSuspendedTimeGrewByMoreThanASecond)
{
    EXPECT_EQ(machineSlept(GetParam().startSuspended, GetParam().nowSuspended), GetParam().expected);
}

// The values are seconds spent suspended, so the difference is the sleep during the session:
// 125.25 - 5.250 = 120, more than one second, gives Yes. The margin absorbs rounding, such as
// 3600.0004 against "3600.000". Parsing is stricter than for isLongSession: the whole text must be
// a finite number. An accepted "-inf" would make the difference infinite and report a sleep.
INSTANTIATE_TEST_SUITE_P(
    Clocks, MachineSleptTest,
    testing::Values(SleptCase{"TwoMinutes", QByteArray("5.250"), 125.25, MachineSlept::Yes},
                    SleptCase{"NeverSleptSinceBoot", QByteArray("0.000"), 0.0, MachineSlept::No},
                    SleptCase{"SleptBeforeTheStartOnly", QByteArray("3600.000"), 3600.0004, MachineSlept::No},
                    SleptCase{"ExactlyOneSecond", QByteArray("10.000"), 11.0, MachineSlept::No},
                    SleptCase{"JustOverOneSecond", QByteArray("10.000"), 11.01, MachineSlept::Yes},
                    SleptCase{"NoVariable", std::nullopt, 7200.0, MachineSlept::No},
                    // Read as 0, these would count every sleep since boot as one during the session.
                    SleptCase{"Empty", QByteArray(""), 7200.0, MachineSlept::No},
                    SleptCase{"Letters", QByteArray("soon"), 7200.0, MachineSlept::No},
                    SleptCase{"TrailingText", QByteArray("1.5s"), 7200.0, MachineSlept::No},
                    SleptCase{"NotANumber", QByteArray("nan"), 7200.0, MachineSlept::No},
                    SleptCase{"Infinite", QByteArray("-inf"), 7200.0, MachineSlept::No}),
    [](const auto& row) { return std::string(row.param.name); });

// Built at start-up from retry, which must stay defined above it, since globals in one source file
// are initialised in order of definition.
const QString sleptNotice = QStringLiteral("这台电脑刚才睡眠了，和远程电脑的连接已经断开。\n\n请") + retry + "。";

TEST(SessionEndNotice, ALostConnectionAcrossASleepIsToldAsSuchWithoutTheProxyAdvice)
{
    // The same codes as the lost-connection rows of noticeCases(); a code that joins or leaves
    // that group has to change in both lists.
    for (int code : {131, 133, 139, 140, 141, 142, 143, 147, 150}) {
        for (bool longSession : {false, true}) {
            SCOPED_TRACE(testing::Message() << code << (longSession ? " long" : " short"));
            EXPECT_EQ(sessionEndNotice(code, longSession, MachineSlept::Yes), sleptNotice);
            EXPECT_EQ(sessionEndNotice(code, longSession, MachineSlept::No),
                      longSession ? brokeNotice() : unreachableNotice());
        }
    }
}

TEST(SessionEndNotice, ASleepChangesNoOtherCode)
{
    // Samples silent codes, codes with their own text, password failures and unexpected codes.
    // Comparing the two optionals also covers silence: for 0 both sides must be empty.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 10, 11, 132, 135, 145, 160, 271, 495}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(sessionEndNotice(code, true, MachineSlept::Yes), sessionEndNotice(code, true, MachineSlept::No));
    }
}

}  // namespace
