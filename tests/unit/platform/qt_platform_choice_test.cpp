/*
 * Checks which Qt platform plugins a process should ask for, given the desktop's variables and the
 * file names of the installed plugins. Each row is one desktop, and the test body compares both
 * the kind of the choice and its plugin list. A choice the user made wins over the rest; otherwise
 * a plugin is named when its display variable is filled and its file is installed, and with none
 * left the answer is to go without windows.
 */
#include "platform/qt/qt_platform_choice.h"

#include <gtest/gtest.h>

namespace {

using platform::PlatformChoiceKind;

// Holds two Wayland builds, yet the rows expect a single "wayland" in the answer: both files serve
// the same plugin name, so the name must not be listed twice.
const QStringList bothPlugins{QStringLiteral("libqoffscreen.so"), QStringLiteral("libqwayland-egl.so"),
                              QStringLiteral("libqwayland-generic.so"), QStringLiteral("libqxcb.so")};
const QStringList withoutWayland{QStringLiteral("libqoffscreen.so"), QStringLiteral("libqxcb.so")};
// A plugin of another compositor's own is no Wayland plugin of the desktop's.
const QStringList onlyOtherPlugins{QStringLiteral("libqwayland-org.kde.kwin.qpa.so"), QStringLiteral("libqvnc.so")};

struct PlatformChoiceCase {
    const char* name;
    // In order: the X display, the Wayland display and the user's own plugin choice. An unset
    // variable is nullopt, one set to nothing is "", and the rows expect both to count as absent.
    platform::DesktopVariables desktop;
    QStringList installed;
    PlatformChoiceKind kind;
    // Plugin names in the order Qt should try them, separated by semicolons. Empty for the kinds
    // NoWindows and UsersOwn, where no plugin is picked here.
    QByteArray plugins;
};

class PlatformChoiceTest : public testing::TestWithParam<PlatformChoiceCase> {};

TEST_P(PlatformChoiceTest, TakesAPluginThatCanShowWindowsHere)
{
    const platform::PlatformChoice choice = platform::choosePlatform(GetParam().desktop, GetParam().installed);
    EXPECT_EQ(choice.kind, GetParam().kind);
    EXPECT_EQ(choice.plugins, GetParam().plugins);
}

// The rows take one thing away at a time. With ":0", "wayland-0" and both plugins the answer is
// "xcb;wayland", X first; without the Wayland plugin it is "xcb", without the X display it is
// "wayland", and without both it is NoWindows.
INSTANTIATE_TEST_SUITE_P(
    Desktops, PlatformChoiceTest,
    testing::Values(
        PlatformChoiceCase{"X11", {":0", std::nullopt, std::nullopt}, bothPlugins, PlatformChoiceKind::Plugins, "xcb"},
        PlatformChoiceCase{"XWaylandBesideWayland",
                           {":0", "wayland-0", std::nullopt},
                           bothPlugins,
                           PlatformChoiceKind::Plugins,
                           "xcb;wayland"},
        PlatformChoiceCase{"XWaylandWithoutTheWaylandPlugin",
                           {":0", "wayland-0", std::nullopt},
                           withoutWayland,
                           PlatformChoiceKind::Plugins,
                           "xcb"},
        PlatformChoiceCase{"WaylandWithoutX",
                           {std::nullopt, "wayland-0", std::nullopt},
                           bothPlugins,
                           PlatformChoiceKind::Plugins,
                           "wayland"},
        PlatformChoiceCase{
            "EmptyDisplayIsNoX", {"", "wayland-0", std::nullopt}, bothPlugins, PlatformChoiceKind::Plugins, "wayland"},
        PlatformChoiceCase{"OnlyTheGenericWaylandBuild",
                           {std::nullopt, "wayland-0", std::nullopt},
                           {QStringLiteral("libqwayland-generic.so")},
                           PlatformChoiceKind::Plugins,
                           "wayland"},
        // Qt would end the process here; the roads run on without windows instead.
        PlatformChoiceCase{"WaylandWithoutXOrItsPlugin",
                           {std::nullopt, "wayland-0", std::nullopt},
                           withoutWayland,
                           PlatformChoiceKind::NoWindows,
                           ""},
        PlatformChoiceCase{"WaylandWithOnlyACompositorsOwnPlugin",
                           {std::nullopt, "wayland-0", std::nullopt},
                           onlyOtherPlugins,
                           PlatformChoiceKind::NoWindows,
                           ""},
        PlatformChoiceCase{
            "NoDesktop", {std::nullopt, std::nullopt, std::nullopt}, bothPlugins, PlatformChoiceKind::NoWindows, ""},
        PlatformChoiceCase{"EmptyVariables", {"", "", ""}, bothPlugins, PlatformChoiceKind::NoWindows, ""},
        PlatformChoiceCase{
            "UsersOwnChoiceStands", {":0", "wayland-0", "wayland"}, bothPlugins, PlatformChoiceKind::UsersOwn, ""},
        PlatformChoiceCase{"UsersChoiceWithoutDesktop",
                           {std::nullopt, std::nullopt, "offscreen"},
                           bothPlugins,
                           PlatformChoiceKind::UsersOwn,
                           ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
