/*
 * Checks how client::freerdp2Start splits an option list into the arguments for the client and a
 * password kept apart from them. Each table row holds an input list, the list that should remain
 * and the password that should come out, and one test body runs them all. The password option
 * vanishes from the list, /from-stdin:force goes on the end, and other options keep their spelling
 * and order. The exception is a bracketed IPv6 server with a port, which becomes two options.
 */
#include "client/core/freerdp2_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The test adds /from-stdin:force itself, so a row with an empty clientArguments still expects one
// argument. NoArguments, for example, expects exactly that single option.
struct TranslationCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> clientArguments;  // before the appended /from-stdin:force
    // nullopt means the input had no password option. An empty string means the option was there
    // with nothing after its colon, as "/p:" in EmptyPassword.
    std::optional<std::string> password;
};

class Freerdp2StartTest : public testing::TestWithParam<TranslationCase> {};

TEST_P(Freerdp2StartTest, MovesThePasswordToStandardInput)
{
    const client::Freerdp2Start start = client::freerdp2Start(GetParam().arguments);
    // A copy, because the row is const and the list has to grow by one.
    std::vector<std::string> expected = GetParam().clientArguments;
    expected.emplace_back("/from-stdin:force");
    EXPECT_EQ(start.arguments, expected);
    EXPECT_EQ(start.password, GetParam().password);
}

// These stand on both sides of a row, so they prove that options of many shapes, with / and + in
// front, with commas and with non-ASCII text, come through untouched.
const std::vector<std::string> fixedOptions = {"/size:1280x800",
                                               "/smart-sizing",
                                               "/network:lan",
                                               "/gfx:AVC420",
                                               "/sound",
                                               "/clipboard",
                                               "+multitransport",
                                               "/sec:nla",
                                               "/cert:ignore",
                                               "+auto-reconnect",
                                               "/auto-reconnect-max-retries:15",
                                               "/log-level:WARN",
                                               "/drive:本机传文件,/home/alice/下载/远程电脑传文件"};

// Takes its list by value, so it extends its own copy. Three connection options and the thirteen
// fixed ones make an input of 16.
std::vector<std::string> followedByFixedOptions(std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(), fixedOptions.begin(), fixedOptions.end());
    return arguments;
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits or underscores. In LastPasswordWins both /p: options go, "/u:x" and the appended option
// remain, and the password is "second".
INSTANTIATE_TEST_SUITE_P(
    Arguments, Freerdp2StartTest,
    testing::Values(
        TranslationCase{"Connection", followedByFixedOptions({"/v:10.1.2.3:3389", "/u:alice", "/p:S3cret pass,é"}),
                        followedByFixedOptions({"/v:10.1.2.3:3389", "/u:alice"}), "S3cret pass,é"},
        TranslationCase{"ConnectionWithTitle",
                        followedByFixedOptions({"/v:host:3390", "/u:DOMAIN\\bob", "/p:pw", "/title:远程电脑 - 办公室"}),
                        followedByFixedOptions({"/v:host:3390", "/u:DOMAIN\\bob", "/title:远程电脑 - 办公室"}), "pw"},
        TranslationCase{
            "RdpFileFirst", followedByFixedOptions({"/home/alice/Library/Application Support/Quenlark/last.rdp"}),
            followedByFixedOptions({"/home/alice/Library/Application Support/Quenlark/last.rdp"}), std::nullopt},
        // FreeRDP 2 takes the port of a bracketed IPv6 server only from /port:.
        TranslationCase{"Ipv6Server", followedByFixedOptions({"/v:[fe80::1]:3390", "/u:alice", "/p:pw"}),
                        followedByFixedOptions({"/v:[fe80::1]", "/port:3390", "/u:alice"}), "pw"},
        TranslationCase{"Ipv6ServerWithoutPort", {"/v:[::1]", "/u:x"}, {"/v:[::1]", "/u:x"}, std::nullopt},
        TranslationCase{"NoArguments", {}, {}, std::nullopt},
        TranslationCase{"PasswordWithColonsAndSlashes", {"/p:a:b/c:d", "/u:x"}, {"/u:x"}, "a:b/c:d"},
        TranslationCase{"PasswordLookingLikeAnOption", {"/p:/sec:rdp"}, {}, "/sec:rdp"},
        TranslationCase{"EmptyPassword", {"/u:x", "/p:"}, {"/u:x"}, ""},
        TranslationCase{"DashSigil", {"/u:x", "-p:secret"}, {"/u:x"}, "secret"},
        TranslationCase{"PlusSigil", {"+p:secret", "/u:x"}, {"/u:x"}, "secret"},
        TranslationCase{"LastPasswordWins", {"/p:first", "/u:x", "/p:second"}, {"/u:x"}, "second"},
        // Options that only start like the password option stay as they are.
        TranslationCase{"OtherOptionsKept",
                        {"/port:3389", "/pcb:blob", "/pth:hash", "/gp:gateway", "/p", "p:x", "/P:x", "/password:x"},
                        {"/port:3389", "/pcb:blob", "/pth:hash", "/gp:gateway", "/p", "p:x", "/P:x", "/password:x"},
                        std::nullopt},
        TranslationCase{"OrderKept", {"/c", "/p:x", "/a", "/b"}, {"/c", "/a", "/b"}, "x"},
        TranslationCase{"EmptyArgumentKept", {"/v:h", "", "/p:x"}, {"/v:h", ""}, "x"}),
    [](const testing::TestParamInfo<TranslationCase>& row) { return std::string(row.param.name); });

}  // namespace
