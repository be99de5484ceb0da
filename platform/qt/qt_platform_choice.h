#pragma once
// Which Qt platform plugins the launcher asks for, from the desktop it was started on and the plugins
// the machine has. Kept apart from the windows so that it goes wherever the windows go.

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace platform {

// The desktop's own variables (none: unset); an empty value counts as unset.
struct DesktopVariables {
    std::optional<QByteArray> display;         // DISPLAY
    std::optional<QByteArray> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<QByteArray> qtPlatform;      // QT_QPA_PLATFORM, the user's own choice
};

enum class PlatformChoiceKind {
    UsersOwn,   // QT_QPA_PLATFORM is set: Qt follows it
    Plugins,    // the plugins to try, in order
    NoWindows,  // no desktop, or none of its plugins installed: no window can be shown
};

struct PlatformChoice {
    PlatformChoiceKind kind = PlatformChoiceKind::NoWindows;
    QByteArray plugins;  // for Plugins: Qt's fallback list, "xcb;wayland"
};

// The platform for this desktop given the file names of the installed platform plugins
// ("libqxcb.so", "libqwayland-generic.so", ...).
PlatformChoice choosePlatform(const DesktopVariables& desktop, const QStringList& installedPluginFiles);

}  // namespace platform
