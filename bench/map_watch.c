/* Prints the CLOCK_MONOTONIC time of every window mapped on the display's root, one line each, after a
 * first line "ready": the moment a notice or a question appears, without polling the server. */
#include <xcb/xcb.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(void)
{
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(NULL, &screen_number);
    if (xcb_connection_has_error(connection))
        return 1;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screens.data->root, XCB_CW_EVENT_MASK, &mask);
    /* A round trip: the mask is in force before "ready" is said. */
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
    printf("ready\n");
    fflush(stdout);
    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(connection)) != NULL) {
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            printf("%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
            fflush(stdout);
        }
        free(event);
    }
    return 0;
}
