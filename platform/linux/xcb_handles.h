#pragma once
// What the launcher's own X requests share: the connection and replies freed when they go out of scope, and
// the screen a display name numbers.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

struct XcbFreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using XcbReply = std::unique_ptr<Reply, XcbFreeReply>;

// The screen of that number on the connection, or none.
inline xcb_screen_t* xcbScreenNumbered(xcb_connection_t* connection, int number)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    return screens.rem > 0 ? screens.data : nullptr;
}

}  // namespace platform
