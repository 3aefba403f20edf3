/*
 * Adds or removes two _NET_WM_STATE atoms by two routes: the window's property is read, edited and
 * written back, then a visible window's change is also sent to the window manager as a message.
 * The atoms are looked up first, so a missing one ends the call before anything is altered.
 */
#include "platform/TaskbarHint.h"

#include "platform/X11Connection.h"

#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace estampor::platform {

void SkipTaskbar(QWidget& window, bool skip) {
    xcb_connection_t* connection = QtX11Connection();
    if (connection == nullptr) {
        return;
    }
    // winId() creates the native window when there is none yet, so a widget never shown can carry
    // the property too.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = InternAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t wanted[2] = {InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                  InternAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || wanted[0] == XCB_ATOM_NONE || wanted[1] == XCB_ATOM_NONE) {
        return;
    }
    // Unmapped window: the property itself, merged with what is there (Qt merges its own
    // states into it when it maps the window).
    std::vector<xcb_atom_t> atoms;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply != nullptr) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes 4: 12 bytes give 3 atoms.
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (xcb_atom_t atom : wanted) {
        // Erasing before adding keeps repeated calls from piling up duplicates: {A, taskbar}
        // becomes {A, taskbar, pager} with skip, and {A} without.
        std::erase(atoms, atom);
        if (skip) {
            atoms.push_back(atom);
        }
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    // Mapped window: the window manager owns the property and takes requests instead.
    if (window.isVisible()) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        event.data.data32[1] = wanted[0];
        event.data.data32[2] = wanted[1];
        event.data.data32[3] = 1; // from a normal application
        // Goes to the root window with the substructure masks, where a window manager listens; one
        // message carries both atoms.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection);
}

} // namespace estampor::platform
