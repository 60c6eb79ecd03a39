// startup-watch TITLE
// Watches the display for a window titled TITLE to be mapped, as a top-level window of a display without a
// window manager: prints "ready" once it watches, then the wall clock in nanoseconds when the server reports
// the window mapped, and ends. scripts/bench-startup takes a start's time seen from outside with it: one X
// client that sleeps until the server's event comes, where polling would start a process every few
// milliseconds beside the start it measures.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window's title: its _NET_WM_NAME, else its WM_NAME.
std::string TitleOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netName) {
    for (const xcb_atom_t property : {netName, static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
        if (property == XCB_ATOM_NONE) {
            continue;
        }
        const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (reply != nullptr && xcb_get_property_value_length(reply.get()) > 0) {
            return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
        }
    }
    return std::string();
}

long long WallClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: startup-watch TITLE\n");
        return 2;
    }
    const std::string title = argv[1];
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "startup-watch: cannot open the display\n");
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server has taken the mask before the starter is told to go on.
    const xcb_atom_t netName = Atom(connection, "_NET_WM_NAME");
    std::printf("ready\n");
    std::fflush(stdout);

    int status = 1; // the display went away first
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const std::unique_ptr<xcb_generic_event_t, FreeReply> owned(event);
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) {
            continue;
        }
        const long long mapped = WallClockNs(); // before the title is asked for
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (TitleOf(connection, map->window, netName) == title) {
            std::printf("%lld\n", mapped);
            std::fflush(stdout);
            status = 0;
            break;
        }
    }
    xcb_disconnect(connection);
    return status;
}
