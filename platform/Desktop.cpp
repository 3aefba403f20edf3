/*
 * Answers the main window's desktop needs through Qt and, where Qt falls short, sends requests to
 * the X server over Qt's own XCB connection. X11Connection returns null off X11, so ClearClipboard
 * then stops after its Qt step and SkipTaskbar does nothing. PublishImage records its clipboard
 * object in g_published, which KeepPublishedImage and ReleasePublishedImage test before acting, so
 * both are harmless once the clipboard has let the picture go. TrayPicture draws the icon that
 * ApplicationIcon falls back on.
 */
#include "platform/Desktop.h"

#include "platform/ClipboardPicture.h"
#include "platform/ImageView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace estampor::platform {

namespace {

// The connection belongs to Qt: callers send requests on it but must not close it.
xcb_connection_t* X11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Costs a round trip to the server. The 0 lets the server create a missing name, so XCB_ATOM_NONE
// means that the request failed, not that the name is unknown.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    // XCB allocates a reply with malloc and leaves it to the caller, so the atom is copied out
    // before the reply is freed.
    std::free(reply);
    return atom;
}

} // namespace

QRect VirtualDesktopRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        throw std::runtime_error("Aucun écran n'est branché");
    }
    const QRect logical = screen->virtualGeometry();
    // At a ratio of 1.25 a logical desktop of 1536 x 864 becomes 1920 x 1080. The origin is scaled
    // too, as it can be negative when a monitor sits left of the primary one.
    const qreal ratio = screen->devicePixelRatio();
    if (ratio == 1.0) {
        return logical;
    }
    // With a scale factor Qt speaks in logical pixels; the grab needs the display's own.
    return QRect(static_cast<int>(std::lround(logical.x() * ratio)),
                 static_cast<int>(std::lround(logical.y() * ratio)),
                 static_cast<int>(std::lround(logical.width() * ratio)),
                 static_cast<int>(std::lround(logical.height() * ratio)));
}

void ClearClipboard() {
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    // Qt only gives up a selection it owns; another program's content is dropped by making
    // nobody the owner.
    if (xcb_connection_t* connection = X11Connection()) {
        const xcb_atom_t clipboard = Atom(connection, "CLIPBOARD");
        if (clipboard != XCB_ATOM_NONE) {
            xcb_set_selection_owner(connection, XCB_NONE, clipboard, XCB_CURRENT_TIME);
            xcb_flush(connection);
        }
    }
}

namespace {
// The picture this program last put on the clipboard; null once the clipboard dropped it.
QPointer<ClipboardPicture> g_published;
} // namespace

void PublishImage(std::shared_ptr<const Bitmap24> image) {
    auto* data = new ClipboardPicture(std::move(image));
    // setMimeData hands the object to the clipboard, which deletes it when its content is
    // replaced. The QPointer only watches it, so nothing here may delete it.
    g_published = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void KeepPublishedImage(const Bitmap24& image) {
    if (g_published) {
        g_published->Detach(image);
    }
}

void ReleasePublishedImage() {
    if (g_published) {
        g_published->Release();
    }
}

void WarmClipboard() {
    auto tiny = std::make_shared<Bitmap24>(16, 16);
    const ClipboardPicture warm(tiny);
    (void)warm.PreparedPng();
    (void)warm.data(QStringLiteral("image/bmp"));
}

void SkipTaskbar(QWidget& window, bool skip) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) {
        return;
    }
    // winId creates the native window if there is none yet, so the property can be set before the
    // window is first shown.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
    const xcb_atom_t wanted[2] = {Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                  Atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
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
            // The length is in bytes and an atom takes 4 of them: 12 bytes give 3 atoms.
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (xcb_atom_t atom : wanted) {
        // Erasing first keeps each atom in the list at most once: asking twice to skip still
        // leaves one entry, and with `skip` false the erase alone removes it.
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
        // The message goes to the root window with these masks because that is where a window
        // manager listens for such requests.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection);
}

QIcon TrayPicture() {
    QIcon icon;
    for (int side : {16, 22, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The shapes are laid out on a grid of 16 units: u is 1.375 at side 22 and 2 at side 32,
        // where the 12-unit frame is 24 pixels wide.
        const qreal u = side / 16.0;
        // A screen: dark frame, yellow picture.
        painter.setPen(QPen(QColor(40, 40, 40), u));
        painter.setBrush(QColor(255, 220, 0));
        painter.drawRect(QRectF(1 * u, 1 * u, 12 * u, 8 * u));
        // A printer in front of it: grey body, white sheet.
        painter.setBrush(QColor(150, 150, 160));
        painter.drawRect(QRectF(4 * u, 8 * u, 11 * u, 5 * u));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(6 * u, 12 * u, 7 * u, 3 * u));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 0, 0));
        painter.drawRect(QRectF(13 * u, 9 * u, 1 * u, 1 * u));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

const char* const kApplicationId = ESTAMPOR_APP_ID;

QIcon ApplicationIcon() {
    // The fallback is an argument, so it is drawn on each call even when the theme has the icon.
    return QIcon::fromTheme(QString::fromLatin1(kApplicationId), TrayPicture());
}

} // namespace estampor::platform
