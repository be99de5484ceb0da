/*
 * Checks the two text steps by which arguments reach the adapter through a file descriptor:
 * recognising the command line that names the descriptor, then cutting the handed-over text into
 * arguments. Both are tested on strings alone, so no descriptor is opened or read here. Tables
 * cover the accepted and rejected forms, and a last test fills the hand-off to its size limit.
 */
#include "client/core/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- The adapter's own command line --------------------------------------------------------

struct CommandLineCase {
    const char* name;
    std::vector<std::string_view> commandLine;
    // Optional because 0 is a valid descriptor, so no plain number in the valid range could stand
    // for "not this shape".
    std::optional<int> descriptor;
};

class ArgumentDescriptorTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(ArgumentDescriptorTest, IsReadOnlyFromTheLaunchersExactShape)
{
    EXPECT_EQ(client::argumentDescriptor(GetParam().commandLine), GetParam().descriptor);
}

const char* const adapter = "/opt/quenlark/lib/quenlark/sdl-freerdp";

// The accepted shape is exactly two elements, the second being the prefix in this very spelling
// followed by decimal digits up to the end. Signs, blanks and a trailing newline are refused,
// though common number parsers let some of them through. The limits sit side by side: 2147483647
// is the largest 32-bit int and is taken, 2147483648 must be refused instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ArgumentDescriptorTest,
    testing::Values(CommandLineCase{"Launchers", {adapter, "/args-from:fd:3"}, 3},
                    CommandLineCase{"DescriptorZero", {adapter, "/args-from:fd:0"}, 0},
                    CommandLineCase{"LargestInt", {adapter, "/args-from:fd:2147483647"}, 2147483647},
                    CommandLineCase{"ProgramNameNotLookedAt", {"anything", "/args-from:fd:12"}, 12},
                    CommandLineCase{"NoArguments", {adapter}, std::nullopt},
                    CommandLineCase{"NothingAtAll", {}, std::nullopt},
                    CommandLineCase{"OneMoreArgument", {adapter, "/args-from:fd:3", "/v:host"}, std::nullopt},
                    CommandLineCase{"ArgumentsDirectly", {adapter, "/v:host"}, std::nullopt},
                    CommandLineCase{"NoNumber", {adapter, "/args-from:fd:"}, std::nullopt},
                    CommandLineCase{"Negative", {adapter, "/args-from:fd:-1"}, std::nullopt},
                    CommandLineCase{"Plus", {adapter, "/args-from:fd:+3"}, std::nullopt},
                    CommandLineCase{"Space", {adapter, "/args-from:fd: 3"}, std::nullopt},
                    CommandLineCase{"TrailingText", {adapter, "/args-from:fd:3x"}, std::nullopt},
                    CommandLineCase{"TrailingNewline", {adapter, "/args-from:fd:3\n"}, std::nullopt},
                    CommandLineCase{"TooLarge", {adapter, "/args-from:fd:2147483648"}, std::nullopt},
                    CommandLineCase{"OtherSource", {adapter, "/args-from:stdin"}, std::nullopt},
                    CommandLineCase{"FileSource", {adapter, "/args-from:/tmp/arguments"}, std::nullopt},
                    CommandLineCase{"CaseChanged", {adapter, "/ARGS-FROM:FD:3"}, std::nullopt},
                    CommandLineCase{"DashSigil", {adapter, "-args-from:fd:3"}, std::nullopt},
                    CommandLineCase{"ExitHookForm", {adapter, "--exited", "0"}, std::nullopt}),
    [](const testing::TestParamInfo<CommandLineCase>& row) { return std::string(row.param.name); });

// ---- Splitting the hand-off text -----------------------------------------------------------

struct SplitCase {
    const char* name;
    // Carries its own length, so a row can hold a NUL byte as long as its literal has the sv
    // suffix.
    std::string_view text;
    std::vector<std::string> arguments;
};

class SplitArgumentTextTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitArgumentTextTest, GivesOneArgumentPerLine)
{
    EXPECT_EQ(client::splitArgumentText(GetParam().text), GetParam().arguments);
}

using namespace std::string_view_literals;

// A newline ends an argument instead of separating two, so "\n" is one empty argument, "" is none,
// and "/v:host\n\n" is two, the second empty. Text after the last newline still counts as an
// argument. In the NUL row the expected string needs its length of 6; built from the pointer
// alone, it would stop at "/p:a".
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitArgumentTextTest,
    testing::Values(SplitCase{"ThreeLines",
                              "/v:10.0.0.5:3389\n/u:alice\n/p:secret\n",
                              {"/v:10.0.0.5:3389", "/u:alice", "/p:secret"}},
                    SplitCase{"EmptyText", "", {}},
                    SplitCase{"LastLineWithoutNewline", "/v:host\n/u:alice", {"/v:host", "/u:alice"}},
                    SplitCase{"OnlyANewline", "\n", {""}},
                    SplitCase{"EmptyLineInside", "/v:host\n\n/sound\n", {"/v:host", "", "/sound"}},
                    SplitCase{"EmptyLastLine", "/v:host\n\n", {"/v:host", ""}},
                    SplitCase{"CarriageReturnKept", "/u:alice\r\n", {"/u:alice\r"}},
                    SplitCase{"SpacesKept", " /p:a b \n", {" /p:a b "}},
                    SplitCase{"Utf8",
                              "/title:远程电脑 - 办公室\n/drive:本机传文件,/home/a/下载/远程电脑传文件\n",
                              {"/title:远程电脑 - 办公室", "/drive:本机传文件,/home/a/下载/远程电脑传文件"}},
                    SplitCase{"NulByteKeptInItsLine", "/p:a\0b\n"sv, {std::string("/p:a\0b", 6)}}),
    [](const testing::TestParamInfo<SplitCase>& row) { return std::string(row.param.name); });

TEST(SplitArgumentTextTest, TakesTheLargestHandOffWhole)
{
    // 6000 lines of nine characters and a line end: exactly the 60000 bytes the launcher may send.
    std::string text;
    for (int line = 0; line < 6000; ++line) {
        // Starting at 1000 keeps each number at four digits, up to 6999, so each line is 5 + 4 + 1
        // = 10 bytes long.
        text += "/opt:" + std::to_string(1000 + line) + "\n";
    }
    // Stops the test if the limit changes, since the text would then no longer be the largest one
    // allowed.
    ASSERT_EQ(text.size(), client::maximumArgumentTextBytes);
    const auto arguments = client::splitArgumentText(text);
    // Must be an ASSERT: front() and back() on an empty vector are undefined.
    ASSERT_EQ(arguments.size(), 6000u);
    EXPECT_EQ(arguments.front(), "/opt:1000");
    EXPECT_EQ(arguments.back(), "/opt:6999");
}

}  // namespace
