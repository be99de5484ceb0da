// Bringing a running session's window forward, asked of the X server directly as the screen is.
#include "platform/linux/xcb_handles.h"
#include "platform/platform.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {
namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a window's property, or none.
std::vector<uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return {};
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// The top-level windows: those the window manager lists, or without one the root's children.
std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clientList)
{
    std::vector<uint32_t> listed = cardinals(connection, root, clientList, XCB_ATOM_WINDOW);
    if (!listed.empty())
        return {listed.begin(), listed.end()};
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

}  // namespace

bool raiseWindowsOfProcess(qint64 id)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0' || id <= 0 || id > UINT32_MAX)
        return false;
    int screenNumber = 0;
    const XcbConnection connection(xcb_connect(display, &screenNumber));
    xcb_connection_t* x = connection.get();
    if (xcb_connection_has_error(x) != 0)
        return false;
    const xcb_screen_t* screen = xcbScreenNumbered(x, screenNumber);
    if (screen == nullptr)
        return false;
    const xcb_window_t root = screen->root;
    const xcb_atom_t clientList = atomNamed(x, "_NET_CLIENT_LIST");
    const xcb_atom_t windowPid = atomNamed(x, "_NET_WM_PID");
    const xcb_atom_t activeWindow = atomNamed(x, "_NET_ACTIVE_WINDOW");
    const bool managed = !cardinals(x, root, clientList, XCB_ATOM_WINDOW).empty();

    bool raised = false;
    for (const xcb_window_t window : topLevelWindows(x, root, clientList)) {
        const std::vector<uint32_t> pid = cardinals(x, window, windowPid, XCB_ATOM_CARDINAL);
        if (pid.empty() || pid[0] != static_cast<uint32_t>(id))
            continue;
        if (managed) {
            // A window manager decides itself what comes forward: asked as a pager asks, it also
            // restores a minimised window and switches to its workspace.
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = activeWindow;
            message.data.data32[0] = 2;
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(x, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        } else {
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_map_window(x, window);
            xcb_configure_window(x, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            if (!raised)
                xcb_set_input_focus(x, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        }
        raised = true;
    }
    // A round trip, so every request has reached the server before the connection closes.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    return raised;
}

}  // namespace platform
