#pragma once
// A grab of the whole desktop, asked for now and answered later on the GUI thread: the X11
// grabber answers before Request returns, a screenshot portal answers when its Response
// signal arrives. Each grabber has its own file pair; MakeDesktopGrabber (DesktopGrabberFactory.h) picks one.

#include "image/Bitmap24.h"

#include <QRect>
#include <QString>

#include <functional>

namespace estampor::platform {

struct GrabOutcome {
    enum class Kind {
        Picture,   // `picture` holds the whole desktop
        Cancelled, // the user or the desktop declined: nothing changes and nothing is shown
        Failed,    // `error` says why, in French, and is shown to the user as it is
    };
    Kind kind = Kind::Failed;
    Bitmap24 picture;
    QString error;
};

class DesktopGrabber {
  public:
    using Done = std::function<void(GrabOutcome)>;

    virtual ~DesktopGrabber() = default;

    // Asks for a picture of the virtual desktop `desktop` (device pixels, in the display's own
    // coordinates). `done` runs exactly once on the GUI thread, possibly before Request
    // returns. While a request is pending, Request returns false and never calls `done`.
    // Destroying the grabber drops a pending request: its `done` is never called.
    virtual bool Request(const QRect& desktop, Done done) = 0;
    virtual bool Pending() const = 0;
    // True for a grabber whose answer comes later and may be a refusal (a screenshot portal):
    // the program keeps its old picture until the new one is there.
    virtual bool AnswersLater() const { return false; }
    // Readies what the first grab needs (a connection, a shared segment) so that it is as quick
    // as the next ones; a grabber that needs nothing does nothing.
    virtual void Warm() {}
};

} // namespace estampor::platform
