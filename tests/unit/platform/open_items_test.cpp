/*
 * Checks how a command line becomes the ordered list of files and links to open. Each row gives
 * the arguments without the program name; the test body builds an argv from them, makes one call
 * and compares the items in order. Absolute paths and file URLs come out as files and other URLs
 * as links, while options and relative paths yield nothing.
 */
#include "platform/linux/open_items.h"

#include <gtest/gtest.h>

namespace {

using Kind = platform::OpenItem::Kind;

struct OpenItemsCase {
    const char* name;
    std::vector<const char*> arguments;
    std::vector<platform::OpenItem> expected;
};

class OpenItemsTest : public testing::TestWithParam<OpenItemsCase> {};

TEST_P(OpenItemsTest, TurnsArgumentsIntoOneOpenRequest)
{
    // Slot 0 holds the program name, as in a real argv, and no row expects an item for it. The
    // pointers lead to string literals, so the called code must not write through them.
    std::vector<char*> argv{const_cast<char*>("quenlark")};
    for (const char* argument : GetParam().arguments)
        argv.push_back(const_cast<char*>(argument));
    const std::vector<platform::OpenItem> items =
        platform::openItemsFromArguments(static_cast<int>(argv.size()), argv.data());
    // Has to stop the test on a mismatch: the loop uses one index for both lists and would
    // otherwise read past the shorter one.
    ASSERT_EQ(items.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, GetParam().expected[i].kind) << i;
        EXPECT_EQ(items[i].value, GetParam().expected[i].value) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OpenItemsTest,
    testing::Values(
        OpenItemsCase{"None", {}, {}},
        OpenItemsCase{"Link", {"quenlark://connect?t=abc"}, {{Kind::Link, "quenlark://connect?t=abc"}}},
        OpenItemsCase{"LinkKeptAsGiven", {"quenlark://CONNECT?t=%41+b"}, {{Kind::Link, "quenlark://CONNECT?t=%41+b"}}},
        OpenItemsCase{"AbsolutePath", {"/home/u/a b.rdp"}, {{Kind::File, "/home/u/a b.rdp"}}},
        OpenItemsCase{"FileUrlDecoded", {"file:///home/u/a%20b.rdp"}, {{Kind::File, "/home/u/a b.rdp"}}},
        OpenItemsCase{"FileUrlUpperCase", {"FILE:///tmp/x.rdp"}, {{Kind::File, "/tmp/x.rdp"}}},
        OpenItemsCase{"RelativePathIgnored", {"work.rdp"}, {}}, OpenItemsCase{"OptionIgnored", {"--exited"}, {}},
        OpenItemsCase{"QtOptionIgnored", {"-platform", "offscreen"}, {}},
        OpenItemsCase{"OtherSchemeIsALink", {"https://example.com/"}, {{Kind::Link, "https://example.com/"}}},
        OpenItemsCase{"Several",
                      {"-x", "/tmp/a.rdp", "quenlark://connect?t=1"},
                      {{Kind::File, "/tmp/a.rdp"}, {Kind::Link, "quenlark://connect?t=1"}}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
