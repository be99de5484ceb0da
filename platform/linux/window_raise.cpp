// Bringing a running session's window forward, asked of the X server directly as the screen is.
#include "platform/linux/xcb_handles.h"
#include "platform/platform.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

// Whether the server's X Resource extension can name the process of a client (version 1.2 and later; Xorg,
// Xvfb and XWayland all have it).
bool serverNamesClientProcesses(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (extension == nullptr || extension->present == 0)
        return false;
    const XcbReply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr));
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

// The process of the X client that made each window, as the server learnt it from the client's socket; none
// where the server does not know it (a client over the network) or lacks the extension. Unlike _NET_WM_PID,
// which a client sets itself, when and if it does, this holds from the moment the window exists.
std::vector<std::optional<uint32_t>> owningProcesses(xcb_connection_t* connection,
                                                     const std::vector<xcb_window_t>& windows)
{
    std::vector<std::optional<uint32_t>> processes(windows.size());
    if (!serverNamesClientProcesses(connection))
        return processes;
    // Asked all at once, then read: one round trip for every window.
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        const xcb_res_client_id_spec_t asked{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies.push_back(xcb_res_query_client_ids(connection, 1, &asked));
    }
    for (size_t index = 0; index < windows.size(); ++index) {
        const XcbReply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(connection, cookies[index], nullptr));
        if (!reply)
            continue;
        for (xcb_res_client_id_value_iterator_t ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
             xcb_res_client_id_value_next(&ids)) {
            if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0
                && xcb_res_client_id_value_value_length(ids.data) == 1)
                processes[index] = *xcb_res_client_id_value_value(ids.data);
        }
    }
    return processes;
}

// Whether a window that no window manager lists is one a person sees: shown, drawn, and not a menu or tooltip.
// The clients keep hidden windows of their own too (the clipboard's), which must stay hidden.
bool shownOnItsOwn(xcb_connection_t* connection, xcb_window_t window)
{
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED && attributes->override_redirect == 0
        && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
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

    const std::vector<xcb_window_t> windows = topLevelWindows(x, root, clientList);
    const std::vector<std::optional<uint32_t>> owners = owningProcesses(x, windows);
    bool raised = false;
    for (size_t index = 0; index < windows.size(); ++index) {
        const xcb_window_t window = windows[index];
        // The server's word first; the window's own _NET_WM_PID only where the server knows no process.
        std::optional<uint32_t> owner = owners[index];
        if (!owner) {
            const std::vector<uint32_t> named = cardinals(x, window, windowPid, XCB_ATOM_CARDINAL);
            if (!named.empty())
                owner = named[0];
        }
        if (owner != static_cast<uint32_t>(id))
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
            if (!shownOnItsOwn(x, window))
                continue;
            const uint32_t above = XCB_STACK_MODE_ABOVE;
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
