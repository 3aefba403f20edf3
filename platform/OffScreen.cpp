#include "platform/OffScreen.h"

#include "platform/X11Connection.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

namespace estampor::platform {

namespace {

constexpr int kPollMs = 5;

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

// Polls the server until the window is off the screen, then runs its task and goes.
class OffScreenWaiter : public QObject {
  public:
    OffScreenWaiter(QWidget& window, std::function<void()> then, int limitMs)
        : QObject(&window), window_(window), then_(std::move(then)), limitMs_(limitMs) {
        since_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
        timer_.start(kPollMs);
    }

  private:
    void Check() {
        if (!OffScreen(window_) && since_.elapsed() < limitMs_) {
            return;
        }
        timer_.stop();
        deleteLater();
        then_();
    }

    QWidget& window_;
    std::function<void()> then_;
    int limitMs_;
    QTimer timer_;
    QElapsedTimer since_;
};

} // namespace

void WhenOffScreen(QWidget& window, std::function<void()> then, int limitMs) {
    new OffScreenWaiter(window, std::move(then), limitMs);
}

} // namespace estampor::platform
