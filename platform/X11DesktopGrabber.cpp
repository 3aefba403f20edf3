#include "platform/X11DesktopGrabber.h"

#include "platform/X11ScreenReader.h"

#include <exception>
#include <utility>

namespace estampor::platform {

X11DesktopGrabber::X11DesktopGrabber(std::string displayName) : displayName_(std::move(displayName)) {}

X11DesktopGrabber::~X11DesktopGrabber() = default;

void X11DesktopGrabber::Warm() {
    if (!screen_) {
        screen_ = std::make_unique<X11ScreenReader>(displayName_.empty() ? nullptr : displayName_.c_str());
    }
    screen_->Warm();
}

bool X11DesktopGrabber::Request(const QRect& desktop, Done done) {
    if (pending_) {
        return false;
    }
    pending_ = true;
    GrabOutcome outcome;
    try {
        if (!screen_) {
            screen_ =
                std::make_unique<X11ScreenReader>(displayName_.empty() ? nullptr : displayName_.c_str());
        }
        outcome.picture = Bitmap24::Uninitialized(desktop.width(), desktop.height());
        // From the desktop's own top-left corner, so monitors left of or above the primary one
        // are in the picture too.
        screen_->Grab(desktop.x(), desktop.y(), outcome.picture);
        outcome.kind = GrabOutcome::Kind::Picture;
    } catch (const std::exception& e) {
        // A refused grab is an error, never a black picture.
        outcome = GrabOutcome{};
        outcome.kind = GrabOutcome::Kind::Failed;
        outcome.error = QString::fromUtf8(e.what());
    }
    // Free for the next request before the answer runs: it may ask again (a print that follows
    // the grab does not, but nothing forbids it).
    pending_ = false;
    done(std::move(outcome));
    return true;
}

} // namespace estampor::platform
