#include "platform/WaylandRoundTrip.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace estampor::platform {

namespace {

wl_display* QtWaylandDisplay() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return nullptr;
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native == nullptr ? nullptr
                             : static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

} // namespace

// The request goes through a wrapper of Qt's wl_display bound to a queue of its own: its answer
// lands there, and Qt's queue and listeners never see it.
//
// It is waited for on a thread of its own. Reading from a connection that Qt reads too must go
// through libwayland's prepare/read steps, and wl_display_read_events waits until every other
// thread that prepared a read (Qt's own event reader) has read as well: on the GUI thread that
// wait would stall the window. Here it stalls nobody, and the thread's poll also watches an
// eventfd, so that the wait can be ended at any moment, the compositor answering or not.
struct WaylandRoundTrip::Waiting {
    ~Waiting() {
        if (callback != nullptr) {
            wl_callback_destroy(callback);
        }
        if (wrapper != nullptr) {
            wl_proxy_wrapper_destroy(wrapper);
        }
        if (queue != nullptr) {
            wl_event_queue_destroy(queue);
        }
        if (stop >= 0) {
            ::close(stop);
        }
    }

    void Run() {
        const int fd = wl_display_get_fd(display);
        for (;;) {
            if (wl_display_dispatch_queue_pending(display, queue) < 0) {
                return;
            }
            if (done) {
                QMetaObject::invokeMethod(
                    context,
                    [live = live, answered = answered] {
                        if (*live) {
                            answered();
                        }
                    },
                    Qt::QueuedConnection);
                return;
            }
            if (wl_display_prepare_read_queue(display, queue) != 0) {
                continue;
            }
            // Qt sends its requests when its thread goes idle; the sync must not wait for that.
            const bool unflushed = wl_display_flush(display) < 0 && errno == EAGAIN;
            pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (unflushed ? POLLOUT : 0)), 0},
                             {stop, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) {
                wl_display_cancel_read(display);
                continue;
            }
            if (ready < 0 || fds[1].revents != 0) {
                wl_display_cancel_read(display);
                return;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                if (wl_display_read_events(display) < 0) {
                    return;
                }
            } else {
                wl_display_cancel_read(display);
                if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                    return;
                }
            }
        }
    }

    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    void* wrapper = nullptr; // Qt's wl_display, its requests' answers sent to `queue`
    wl_callback* callback = nullptr;
    int stop = -1;
    bool done = false; // set and read on the waiting thread only
    QObject* context = nullptr;
    std::function<void()> answered;
    // False once the round trip is gone: an answer posted just before is then dropped. Read and
    // written on the context's thread only.
    std::shared_ptr<bool> live = std::make_shared<bool>(true);
    std::thread thread;
};

namespace {

const wl_callback_listener kSyncListener = {
    [](void* data, wl_callback*, std::uint32_t) {
        static_cast<WaylandRoundTrip::Waiting*>(data)->done = true;
    },
};

} // namespace

std::unique_ptr<WaylandRoundTrip> WaylandRoundTrip::Start(QObject& context, std::function<void()> answered) {
    wl_display* display = QtWaylandDisplay();
    if (display == nullptr) {
        return nullptr;
    }
    auto waiting = std::make_unique<Waiting>();
    waiting->display = display;
    waiting->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    waiting->queue = wl_display_create_queue(display);
    waiting->wrapper = wl_proxy_create_wrapper(display);
    if (waiting->stop < 0 || waiting->queue == nullptr || waiting->wrapper == nullptr) {
        return nullptr;
    }
    wl_proxy_set_queue(static_cast<wl_proxy*>(waiting->wrapper), waiting->queue);
    waiting->callback = wl_display_sync(static_cast<wl_display*>(waiting->wrapper));
    if (waiting->callback == nullptr) {
        return nullptr;
    }
    wl_callback_add_listener(waiting->callback, &kSyncListener, waiting.get());
    waiting->context = &context;
    waiting->answered = std::move(answered);
    waiting->thread = std::thread([w = waiting.get()] { w->Run(); });
    return std::unique_ptr<WaylandRoundTrip>(new WaylandRoundTrip(std::move(waiting)));
}

bool EmptyWaylandSurface(QWindow& window) {
    if (QtWaylandDisplay() == nullptr || window.handle() == nullptr) {
        return false;
    }
    auto* surface = static_cast<wl_surface*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", &window));
    if (surface == nullptr) {
        return false;
    }
    wl_surface_attach(surface, nullptr, 0, 0);
    wl_surface_commit(surface);
    return true;
}

WaylandRoundTrip::WaylandRoundTrip(std::unique_ptr<Waiting> waiting) : waiting_(std::move(waiting)) {}

WaylandRoundTrip::~WaylandRoundTrip() {
    *waiting_->live = false;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(waiting_->stop, &one, sizeof one);
    waiting_->thread.join();
}

} // namespace estampor::platform
