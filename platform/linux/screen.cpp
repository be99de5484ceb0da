#include "platform/linux/screen_scale.h"
#include "platform/linux/xcb_handles.h"
#include "platform/platform.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QByteArray>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

// The primary RandR monitor (the first one when none is primary), as the toolkit takes its primary
// screen; none without RandR 1.5 or without monitors.
std::optional<ScreenSize> primaryMonitorSize(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_randr_id);
    if (extension == nullptr || !extension->present)
        return std::nullopt;
    const XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 5))
        return std::nullopt;
    const XcbReply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!monitors)
        return std::nullopt;
    std::optional<ScreenSize> chosen;
    for (xcb_randr_monitor_info_iterator_t each = xcb_randr_get_monitors_monitors_iterator(monitors.get());
         each.rem > 0; xcb_randr_monitor_info_next(&each)) {
        const ScreenSize size{static_cast<double>(each.data->width), static_cast<double>(each.data->height)};
        if (each.data->primary)
            return size;
        if (!chosen)
            chosen = size;
    }
    return chosen;
}

// The X resources the desktop set on the root window (RESOURCE_MANAGER), as xrdb shows them.
QByteArray rootResources(xcb_connection_t* connection, xcb_window_t root)
{
    const XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16),
        nullptr));
    if (!property || property->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(property.get())),
                      xcb_get_property_value_length(property.get()));
}

}  // namespace

double pixelsPerPointFromResources(const QByteArray& resources)
{
    // GNOME and KDE tell X clients their scale as Xft.dpi, 96 at scale 1; X windows count device pixels, so
    // the client needs it to draw at the desktop's scale.
    for (const QByteArray& line : resources.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "Xft.dpi")
            continue;
        bool ok = false;
        const double dpi = line.mid(colon + 1).trimmed().toDouble(&ok);
        if (ok && dpi > 0)
            return dpi / 96;
    }
    return 1;
}

ScreenSize mainScreenSize()
{
    // Asked of the X server directly: a few round trips, where the toolkit's screen would load the whole
    // GUI first. The ratio of the sides is what the client's window follows, and it is the same in
    // device pixels as in the toolkit's scaled ones. Without an X display (a Wayland session without
    // XWayland included) there is no screen to ask.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        return {};
    int screenNumber = 0;
    const XcbConnection connection(xcb_connect(display, &screenNumber));
    if (xcb_connection_has_error(connection.get()) != 0)
        return {};
    const xcb_screen_t* screen = xcbScreenNumbered(connection.get(), screenNumber);
    if (screen == nullptr)
        return {};
    ScreenSize size{static_cast<double>(screen->width_in_pixels), static_cast<double>(screen->height_in_pixels)};
    if (const std::optional<ScreenSize> monitor = primaryMonitorSize(connection.get(), screen->root))
        size = *monitor;
    size.pixelsPerPoint = pixelsPerPointFromResources(rootResources(connection.get(), screen->root));
    return size;
}

}  // namespace platform
