#include "client/core/client_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using client::ClientFamily;
using client::DisplayKind;

struct DisplayCase {
    const char* name;
    std::optional<std::string_view> display;
    std::optional<std::string_view> waylandDisplay;
    DisplayKind kind;
};

class DisplayKindTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayKindTest, IsWaylandOnlyWithoutAnXDisplay)
{
    EXPECT_EQ(client::displayKind(GetParam().display, GetParam().waylandDisplay), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, DisplayKindTest,
    testing::Values(DisplayCase{"X11Only", ":0", std::nullopt, DisplayKind::X11},
                    DisplayCase{"WaylandWithXwayland", ":0", "wayland-0", DisplayKind::X11},
                    DisplayCase{"WaylandOnly", std::nullopt, "wayland-0", DisplayKind::WaylandWithoutX11},
                    DisplayCase{"WaylandWithEmptyDisplay", "", "wayland-0", DisplayKind::WaylandWithoutX11},
                    DisplayCase{"EmptyWayland", std::nullopt, "", DisplayKind::X11},
                    DisplayCase{"Neither", std::nullopt, std::nullopt, DisplayKind::X11}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

std::vector<std::string> namesOf(const std::vector<client::ClientCandidate>& candidates)
{
    std::vector<std::string> names;
    for (const auto& candidate : candidates) {
        names.push_back(candidate.name);
    }
    return names;
}

TEST(ClientCandidatesTest, PreferFreerdp3ThenTheX11Client)
{
    const auto candidates = client::clientCandidates(DisplayKind::X11);
    EXPECT_EQ(namesOf(candidates), (std::vector<std::string>{"sdl-freerdp3", "xfreerdp3", "xfreerdp"}));
    EXPECT_EQ(candidates[0].family, ClientFamily::Freerdp3);
    EXPECT_EQ(candidates[1].family, ClientFamily::Freerdp3);
    EXPECT_EQ(candidates[2].family, ClientFamily::Freerdp2);
}

TEST(ClientCandidatesTest, TryTheWaylandClientBeforeTheX11OneWithoutX)
{
    const auto candidates = client::clientCandidates(DisplayKind::WaylandWithoutX11);
    EXPECT_EQ(namesOf(candidates), (std::vector<std::string>{"sdl-freerdp3", "xfreerdp3", "wlfreerdp", "xfreerdp"}));
    EXPECT_EQ(candidates[2].family, ClientFamily::Freerdp2);
}

struct PathCase {
    const char* name;
    std::optional<std::string_view> path;
    std::vector<std::string> folders;
};

class SearchFoldersTest : public testing::TestWithParam<PathCase> {};

TEST_P(SearchFoldersTest, KeepAbsoluteFoldersInOrder)
{
    EXPECT_EQ(client::searchFolders(GetParam().path), GetParam().folders);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SearchFoldersTest,
    testing::Values(PathCase{"Usual", "/usr/local/bin:/usr/bin:/bin", {"/usr/local/bin", "/usr/bin", "/bin"}},
                    PathCase{"Unset", std::nullopt, {"/usr/local/bin", "/usr/bin", "/bin"}},
                    PathCase{"Empty", "", {}},
                    PathCase{"OneFolder", "/opt/freerdp/bin", {"/opt/freerdp/bin"}},
                    // Empty and relative entries would mean the working folder: never searched.
                    PathCase{"EmptyEntries", ":/usr/bin::/bin:", {"/usr/bin", "/bin"}},
                    PathCase{"RelativeEntries", ".:bin:/usr/bin:./tools", {"/usr/bin"}},
                    PathCase{"TrailingSlashKept", "/usr/bin/", {"/usr/bin/"}},
                    PathCase{"NonAscii", "/home/张三/bin:/usr/bin", {"/home/张三/bin", "/usr/bin"}}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
