/*
 * Checks the steps that lead to a client program: telling the kind of display from two optional
 * variables, choosing among the installed clients for that display, and splitting a search path
 * into folders. The choice depends on the display kind, so it has one table of rows for each kind.
 * A separate test walks the candidate lists themselves and checks the settings that go with each
 * client. The functions get their input as arguments, so no client has to be installed.
 */
#include "client/core/client_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using client::ClientFamily;
using client::DisplayKind;
using client::UserEndSign;

struct DisplayCase {
    const char* name;
    // No value stands for an unset variable. The views point at string literals, which outlive the
    // copies of the row that the test framework makes.
    std::optional<std::string_view> display;
    std::optional<std::string_view> waylandDisplay;
    DisplayKind kind;
};

class DisplayKindTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayKindTest, IsWaylandOnlyWithoutAnXDisplay)
{
    EXPECT_EQ(client::displayKind(GetParam().display, GetParam().waylandDisplay), GetParam().kind);
}

// An X display wins when both are given: :0 with wayland-0 is X11. Only a Wayland display without
// an X one gives WaylandWithoutX11, and with neither the answer falls back to X11.
INSTANTIATE_TEST_SUITE_P(
    Variables, DisplayKindTest,
    testing::Values(DisplayCase{"X11Only", ":0", std::nullopt, DisplayKind::X11},
                    DisplayCase{"WaylandWithXwayland", ":0", "wayland-0", DisplayKind::X11},
                    DisplayCase{"WaylandOnly", std::nullopt, "wayland-0", DisplayKind::WaylandWithoutX11},
                    DisplayCase{"WaylandWithEmptyDisplay", "", "wayland-0", DisplayKind::WaylandWithoutX11},
                    DisplayCase{"EmptyWayland", std::nullopt, "", DisplayKind::X11},
                    DisplayCase{"Neither", std::nullopt, std::nullopt, DisplayKind::X11}),
    [](const testing::TestParamInfo<DisplayCase>& row) { return std::string(row.param.name); });

// The adapter's choice for each combination of installed clients: xfreerdp3 keeps the contract, then
// xfreerdp 2.11; the SDL client only when nothing else can show a window on this desktop.
struct ChoiceCase {
    const char* name;
    DisplayKind display;
    // The order here is no preference: with xfreerdp listed before xfreerdp3, the expected choice
    // is still xfreerdp3. The ranking must come from chooseClient().
    std::vector<std::string> installed;
    std::optional<std::string> chosen;
};

class ChooseClientTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseClientTest, TakesTheClientThatKeepsTheContract)
{
    const auto chosen = client::chooseClient(GetParam().display, GetParam().installed);
    // Stops the test when only one side has a value, since the comparison below dereferences both.
    // When neither has one, this check is the whole test.
    ASSERT_EQ(chosen.has_value(), GetParam().chosen.has_value());
    if (chosen) {
        EXPECT_EQ(chosen->name, *GetParam().chosen);
    }
}

// The prefix becomes part of the test names, so this table and the Wayland one can both have a row
// called Nothing. Clients that are not candidates are passed over, not treated as an error:
// wlfreerdp3 beside sdl-freerdp3 still yields sdl-freerdp3.
INSTANTIATE_TEST_SUITE_P(
    X11, ChooseClientTest,
    testing::Values(ChoiceCase{"AllThree", DisplayKind::X11, {"sdl-freerdp3", "xfreerdp3", "xfreerdp"}, "xfreerdp3"},
                    ChoiceCase{"Xfreerdp3AndSdl", DisplayKind::X11, {"sdl-freerdp3", "xfreerdp3"}, "xfreerdp3"},
                    ChoiceCase{"Xfreerdp3And2", DisplayKind::X11, {"xfreerdp", "xfreerdp3"}, "xfreerdp3"},
                    ChoiceCase{"Xfreerdp3Only", DisplayKind::X11, {"xfreerdp3"}, "xfreerdp3"},
                    ChoiceCase{"Freerdp2BeforeSdl", DisplayKind::X11, {"sdl-freerdp3", "xfreerdp"}, "xfreerdp"},
                    ChoiceCase{"Xfreerdp2Only", DisplayKind::X11, {"xfreerdp"}, "xfreerdp"},
                    ChoiceCase{"SdlOnly", DisplayKind::X11, {"sdl-freerdp3"}, "sdl-freerdp3"},
                    ChoiceCase{"Nothing", DisplayKind::X11, {}, std::nullopt},
                    // A Wayland client cannot reach an X display.
                    ChoiceCase{"WaylandClientsOnly", DisplayKind::X11, {"wlfreerdp3", "wlfreerdp"}, std::nullopt},
                    ChoiceCase{
                        "WaylandClientsBesideSdl", DisplayKind::X11, {"wlfreerdp3", "sdl-freerdp3"}, "sdl-freerdp3"}),
    [](const testing::TestParamInfo<ChoiceCase>& row) { return std::string(row.param.name); });

// Here the ranking is sdl-freerdp3, xfreerdp3, xfreerdp, so the SDL client moves from last place
// to first. With wlfreerdp3 and xfreerdp3 installed the choice is xfreerdp3, and with the
// wlfreerdp pair alone there is none.
INSTANTIATE_TEST_SUITE_P(
    WaylandWithoutX11, ChooseClientTest,
    testing::Values(
        ChoiceCase{"Everything",
                   DisplayKind::WaylandWithoutX11,
                   {"xfreerdp", "xfreerdp3", "sdl-freerdp3", "wlfreerdp", "wlfreerdp3"},
                   "sdl-freerdp3"},
        // Their codes for a user's close (1) and a lost server (42) tell the report nothing.
        ChoiceCase{"WaylandClientsNeverRun", DisplayKind::WaylandWithoutX11, {"wlfreerdp", "wlfreerdp3"}, std::nullopt},
        ChoiceCase{"SdlBeforeWlfreerdp",
                   DisplayKind::WaylandWithoutX11,
                   {"wlfreerdp3", "sdl-freerdp3", "wlfreerdp", "xfreerdp3"},
                   "sdl-freerdp3"},
        ChoiceCase{
            "X11ClientBeforeWlfreerdp", DisplayKind::WaylandWithoutX11, {"wlfreerdp3", "xfreerdp3"}, "xfreerdp3"},
        // SDL draws on Wayland itself; the X11 clients would find no display.
        ChoiceCase{"SdlBeforeX11Clients",
                   DisplayKind::WaylandWithoutX11,
                   {"xfreerdp3", "sdl-freerdp3", "xfreerdp"},
                   "sdl-freerdp3"},
        ChoiceCase{"X11ClientsAsALastResort", DisplayKind::WaylandWithoutX11, {"xfreerdp", "xfreerdp3"}, "xfreerdp3"},
        ChoiceCase{"Xfreerdp2Only", DisplayKind::WaylandWithoutX11, {"xfreerdp"}, "xfreerdp"},
        ChoiceCase{"Nothing", DisplayKind::WaylandWithoutX11, {}, std::nullopt}),
    [](const testing::TestParamInfo<ChoiceCase>& row) { return std::string(row.param.name); });

// What each client is started with beyond the launcher's arguments, and how a user's close shows.
TEST(ChooseClientTest, OnlyTheSdlClientGetsConsoleCallbacksAndAWatchedLog)
{
    // Both display kinds are walked because each has its own candidate order, and a client's
    // settings must not change with its place in it.
    for (const DisplayKind display : {DisplayKind::X11, DisplayKind::WaylandWithoutX11}) {
        for (const auto& candidate : client::clientCandidates(display)) {
            // The name alone decides what is expected below. The argument lists are compared
            // whole, so a client other than the SDL one must add nothing.
            const bool sdl = candidate.name == "sdl-freerdp3";
            EXPECT_EQ(candidate.addedArguments,
                      sdl ? std::vector<std::string>{"+force-console-callbacks"} : std::vector<std::string>{})
                << candidate.name;
            EXPECT_EQ(candidate.userEnd, sdl ? UserEndSign::CancelInErrorLog : UserEndSign::ExitStatus)
                << candidate.name;
            // The family follows the last character of the name: xfreerdp3 belongs to Freerdp3,
            // xfreerdp to Freerdp2. A new candidate whose name breaks this pattern would fail
            // here.
            EXPECT_EQ(candidate.family, candidate.name.ends_with('3') ? ClientFamily::Freerdp3 : ClientFamily::Freerdp2)
                << candidate.name;
        }
    }
}

struct PathCase {
    const char* name;
    std::optional<std::string_view> path;
    std::vector<std::string> folders;
};

class SearchFoldersTest : public testing::TestWithParam<PathCase> {};

TEST_P(SearchFoldersTest, KeepAbsoluteFoldersInOrder)
{
    // Compares the whole list, so a folder out of order, repeated or left over fails as well as a
    // missing one.
    EXPECT_EQ(client::searchFolders(GetParam().path), GetParam().folders);
}

// The path is split at colons and only pieces beginning with a slash stay: :/usr/bin::/bin: has
// five pieces, three of them empty, and leaves two folders. An unset path gives three default
// folders. Kept folders are not rewritten, so a trailing slash and non-ASCII letters come through
// as they were.
INSTANTIATE_TEST_SUITE_P(
    Paths, SearchFoldersTest,
    testing::Values(PathCase{"Usual", "/usr/local/bin:/usr/bin:/bin", {"/usr/local/bin", "/usr/bin", "/bin"}},
                    PathCase{"Unset", std::nullopt, {"/usr/local/bin", "/usr/bin", "/bin"}}, PathCase{"Empty", "", {}},
                    PathCase{"OneFolder", "/opt/freerdp/bin", {"/opt/freerdp/bin"}},
                    // Empty and relative entries would mean the working folder: never searched.
                    PathCase{"EmptyEntries", ":/usr/bin::/bin:", {"/usr/bin", "/bin"}},
                    PathCase{"RelativeEntries", ".:bin:/usr/bin:./tools", {"/usr/bin"}},
                    PathCase{"TrailingSlashKept", "/usr/bin/", {"/usr/bin/"}},
                    PathCase{"NonAscii", "/home/张三/bin:/usr/bin", {"/home/张三/bin", "/usr/bin"}}),
    [](const testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

}  // namespace
