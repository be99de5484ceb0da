#include "client/core/freerdp3_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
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
    [](const testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });

}  // namespace
