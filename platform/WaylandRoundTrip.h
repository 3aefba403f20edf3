#pragma once
// A round trip with the Wayland compositor on Qt's own connection to it: the compositor answers
// a sync request only after every request the program sent before it, so its answer proves it
// has handled them (a window hidden, its surface gone).

#include <QObject>
#include <QWindow>

#include <functional>
#include <memory>

namespace estampor::platform {

class WaylandRoundTrip {
  public:
    // Sends the request now and runs `answered` on `context`'s thread once the compositor
    // answered. Null where the program is no native Wayland client.
    static std::unique_ptr<WaylandRoundTrip> Start(QObject& context, std::function<void()> answered);

    // Stops waiting; `answered` is not run after this. Destroyed on `context`'s thread.
    ~WaylandRoundTrip();

    WaylandRoundTrip(const WaylandRoundTrip&) = delete;
    WaylandRoundTrip& operator=(const WaylandRoundTrip&) = delete;

    struct Waiting;

  private:
    explicit WaylandRoundTrip(std::unique_ptr<Waiting> waiting);
    std::unique_ptr<Waiting> waiting_;
};

// Commits an empty buffer on a native Wayland window's surface, which takes it off the screen
// at once; for a window about to be hidden, since Qt still thinks its last buffer is there.
// False where the window is no native one.
bool EmptyWaylandSurface(QWindow& window);

} // namespace estampor::platform
