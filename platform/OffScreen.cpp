#include "platform/OffScreen.h"

#include "platform/WaylandRoundTrip.h"
#include "platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace estampor::platform {

namespace {

constexpr int kPollMs = 5;
// The frame extents request is optional for a window manager, and not always answered: without
// an answer the window manager gets this long to take the window off its picture (GNOME Shell
// and KWin answered within 50 ms on a busy machine).
constexpr int kUnansweredMs = 250;
// Every compositor answers a round trip (GNOME Shell within 4 to 16 ms here); one that does
// not has hung, and its screenshot will not come either.
constexpr int kUnansweredRoundTripMs = 1000;

bool Viewable(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

} // namespace

bool OffScreen(QWidget& window) {
    if (window.isVisible()) {
        return false;
    }
    xcb_connection_t* connection = QtX11Connection();
    if (connection == nullptr || !window.testAttribute(Qt::WA_WState_Created)) {
        return true;
    }
    // Up from the client window to the child of the root: the window manager's frame when
    // there is one. The window shows as long as any of them is viewable.
    xcb_window_t current = static_cast<xcb_window_t>(window.winId());
    for (int depth = 0; depth < 16; ++depth) {
        if (Viewable(connection, current)) {
            return false;
        }
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
        if (tree == nullptr) {
            return true;
        }
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_NONE) {
            return true;
        }
        current = parent;
    }
    return true;
}

namespace {

// Polls the server until the window is off the screen, then makes sure the window manager has
// let go of it too, runs its task and goes.
//
// The X server reports the window and its frame unmapped as soon as the window manager asked
// for it, but on a Wayland desktop the window manager is the compositor, and its picture may
// still hold the window for a while (GNOME Shell's did, asked at once). The frame extents
// request is a question only the window manager answers, by setting a property on the window;
// it reads it after every event it had before, so its answer proves it has dealt with the
// unmapping, and the desktop's screenshot made afterwards is drawn without the window.
//
// A native Wayland window is gone once hidden (Qt destroys its surface), but only in the
// requests the program has sent; the compositor's answer to a round trip sent after them proves
// it has handled them. A frame callback could prove no more: it needs a surface, and Qt has
// destroyed the only one, with any callback asked on it.
class OffScreenWaiter : public QObject, public QAbstractNativeEventFilter {
  public:
    OffScreenWaiter(QWidget& window, std::function<void()> then, int limitMs)
        : QObject(&window), window_(window), then_(std::move(then)), limitMs_(limitMs) {
        since_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
        timer_.start(kPollMs);
    }
    ~OffScreenWaiter() override {
        if (filtering_) {
            qGuiApp->removeNativeEventFilter(this);
        }
        if (connection_ != nullptr && QtX11Connection() == connection_) {
            xcb_destroy_window(connection_, window_id_);
            xcb_flush(connection_);
        }
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !asked_) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if ((property->window == window_id_ || property->window == own_id_) &&
                property->atom == extents_) {
                answered_ = true;
            }
        }
        return false;
    }

  private:
    void Check() {
        const bool late = since_.elapsed() >= limitMs_;
        if (!asked_) {
            if (!OffScreen(window_) && !late) {
                return;
            }
            if (!late && (AskWindowManager() || AskCompositor())) {
                asked_ = true;
                askedAt_ = since_.elapsed();
                return;
            }
        } else if (!answered_ && !late &&
                   since_.elapsed() - askedAt_ <
                       (roundTrip_ != nullptr ? kUnansweredRoundTripMs : kUnansweredMs)) {
            return;
        }
        timer_.stop();
        roundTrip_.reset();
        deleteLater();
        then_();
    }

    // Sends the frame extents request; false where there is nothing to ask.
    bool AskWindowManager() {
        xcb_connection_t* connection = QtX11Connection();
        if (connection == nullptr || !window_.testAttribute(Qt::WA_WState_Created)) {
            return false;
        }
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (root == nullptr) {
            return false;
        }
        // Asked about the window it has just let go of, the window manager does not always
        // answer (GNOME Shell once in two, KWin three times in four); about a window it never
        // managed GNOME Shell always does and KWin never: both are asked, and either answer
        // will do, both coming after the unmapping.
        own_id_ = static_cast<xcb_window_t>(window_.winId());
        window_id_ = xcb_generate_id(connection);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window_id_, root->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        connection_ = connection;
        extents_ = InternAtom(connection, "_NET_FRAME_EXTENTS");
        const xcb_atom_t request = InternAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
        if (extents_ == XCB_ATOM_NONE || request == XCB_ATOM_NONE) {
            return false;
        }
        // The answer is a property change on the window asked about: Qt listens to its own, the
        // other was made to.
        qGuiApp->installNativeEventFilter(this);
        filtering_ = true;
        for (const xcb_window_t about : {own_id_, window_id_}) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = about;
            event.type = request;
            xcb_send_event(connection, 0, root->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(connection);
        return true;
    }

    // Sends the round trip on Qt's Wayland connection; false where the window is no native one.
    bool AskCompositor() {
        roundTrip_ = WaylandRoundTrip::Start(*this, [this] {
            answered_ = true;
            Check();
        });
        return roundTrip_ != nullptr;
    }

    QWidget& window_;
    std::function<void()> then_;
    int limitMs_;
    QTimer timer_;
    QElapsedTimer since_;
    bool asked_ = false;
    qint64 askedAt_ = 0;
    bool answered_ = false;
    bool filtering_ = false;
    xcb_connection_t* connection_ = nullptr; // set once the question's window exists
    xcb_window_t window_id_ = XCB_NONE;      // the window made to ask about
    xcb_window_t own_id_ = XCB_NONE;
    xcb_atom_t extents_ = XCB_ATOM_NONE;
    std::unique_ptr<WaylandRoundTrip> roundTrip_; // on a native Wayland window
};

} // namespace

void WhenOffScreen(QWidget& window, std::function<void()> then, int limitMs) {
    new OffScreenWaiter(window, std::move(then), limitMs);
}

void StepAside(QWidget& window, std::function<void()> then, int limitMs) {
    // GNOME Shell keeps the last picture of a closed window for its closing transition (a frame
    // long even with animations off) and draws its screenshots from it: its own screenshot,
    // asked as soon as the round trip was answered, held the native window 8 times in 15. A
    // surface emptied before Qt destroys it leaves no picture to keep: 0 in 15.
    if (QWindow* handle = window.windowHandle(); handle != nullptr && window.isVisible()) {
        EmptyWaylandSurface(*handle);
    }
    window.hide();
    WhenOffScreen(window, std::move(then), limitMs);
}

} // namespace estampor::platform
