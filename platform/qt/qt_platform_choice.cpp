#include "platform/qt/qt_platform_choice.h"

#include <vector>

namespace platform {
namespace {

bool isSet(const std::optional<QByteArray>& value)
{
    return value && !value->isEmpty();
}

bool hasPlugin(const QStringList& installed, const QByteArray& name)
{
    // Qt's Wayland plugin comes in two builds; a compositor's own plugin (KWin's) only works inside it.
    const QStringList files = name == "wayland"
        ? QStringList{QStringLiteral("libqwayland-generic.so"), QStringLiteral("libqwayland-egl.so")}
        : QStringList{QStringLiteral("libq") + QString::fromLatin1(name) + QStringLiteral(".so")};
    for (const QString& file : files) {
        if (installed.contains(file))
            return true;
    }
    return false;
}

}  // namespace

PlatformChoice choosePlatform(const DesktopVariables& desktop, const QStringList& installedPluginFiles)
{
    if (isSet(desktop.qtPlatform))
        return {PlatformChoiceKind::UsersOwn, {}};
    // Where X is there too (XWayland), X comes first: there the desktop keeps a notice on top, focused and
    // centred, which a Wayland client cannot ask for. Wayland is the fallback when X does not answer.
    std::vector<QByteArray> wanted;
    if (isSet(desktop.display))
        wanted.push_back("xcb");
    if (isSet(desktop.waylandDisplay))
        wanted.push_back("wayland");
    QByteArray plugins;
    for (const QByteArray& name : wanted) {
        if (!hasPlugin(installedPluginFiles, name))
            continue;
        if (!plugins.isEmpty())
            plugins += ';';
        plugins += name;
    }
    // Qt ends the process when no plugin of its list loads; without one the roads still run, windowless.
    if (plugins.isEmpty())
        return {PlatformChoiceKind::NoWindows, {}};
    return {PlatformChoiceKind::Plugins, plugins};
}

}  // namespace platform
