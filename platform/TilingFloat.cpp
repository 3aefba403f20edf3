#include "platform/TilingFloat.h"

#include "platform/X11Connection.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace estampor::platform {

namespace {

// The raw value of a property, or empty when it is missing or of another type.
QByteArray Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    QByteArray value;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 256), nullptr);
    if (reply != nullptr) {
        if (reply->type == type) {
            // The length is in bytes, whatever the format.
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        }
        std::free(reply);
    }
    return value;
}

// The name the running window manager gives itself (_NET_WM_NAME of its check window).
QByteArray WindowManagerName(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t check = InternAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = InternAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = InternAtom(connection, "UTF8_STRING");
    if (screen == nullptr || check == XCB_ATOM_NONE || name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) {
        return {};
    }
    const QByteArray id = Property(connection, screen->root, check, XCB_ATOM_WINDOW);
    if (id.size() != sizeof(xcb_window_t)) {
        return {};
    }
    xcb_window_t wm = XCB_WINDOW_NONE;
    std::memcpy(&wm, id.constData(), sizeof wm);
    return Property(connection, wm, name, utf8);
}

bool RunsOnSway() {
    // sway gives its programs its socket; XDG_CURRENT_DESKTOP says the same of a session
    // started by a display manager.
    return qEnvironmentVariableIsSet("SWAYSOCK") || qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                                        .split(QLatin1Char(':'))
                                                        .contains(QLatin1String("sway"), Qt::CaseInsensitive);
}

} // namespace

bool AskTilingManagerToFloat(QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    xcb_connection_t* connection = QtX11Connection();
    if (connection == nullptr) {
        return false;
    }
    const QByteArray manager = WindowManagerName(connection);
    // Xwayland's window manager inside sway names itself after the library it comes from.
    const bool tiling = manager == "i3" || (manager == "wlroots wm" && RunsOnSway());
    if (!tiling) {
        return false;
    }
    const xcb_atom_t type = InternAtom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t utility = InternAtom(connection, "_NET_WM_WINDOW_TYPE_UTILITY");
    const xcb_atom_t normal = InternAtom(connection, "_NET_WM_WINDOW_TYPE_NORMAL");
    if (type == XCB_ATOM_NONE || utility == XCB_ATOM_NONE || normal == XCB_ATOM_NONE) {
        return false;
    }
    // Utility first, for the managers that float it; normal after it, for anything that reads
    // the list later and knows only that.
    const xcb_atom_t types[2] = {utility, normal};
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 2, types);
    xcb_flush(connection);
    return true;
}

} // namespace estampor::platform
