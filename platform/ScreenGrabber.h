#pragma once
// Reading the screen into a Bitmap24. One small interface; the implementation for the running
// display is chosen in MakeScreenGrabber.

#include "image/Bitmap24.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace estampor::platform {

// A grab the display refused or cannot give. Its text is shown to the user as it is.
class GrabError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // Fills `target` with the desktop pixels whose top-left corner is (x, y) in the desktop's
    // own coordinates, target's size being the size of the rectangle. Throws GrabError.
    virtual void Grab(std::int32_t x, std::int32_t y, Bitmap24& target) = 0;
    // Readies what the first grab would otherwise set up (connection buffers, shared memory)
    // without holding a picture. May throw GrabError, like Grab.
    virtual void Warm() {}
};

// The grabber for the display the application runs on (needs the QGuiApplication). Throws a
// GrabError that says why when the display cannot be read (Wayland, no X connection).
std::unique_ptr<ScreenGrabber> MakeScreenGrabber();

} // namespace estampor::platform
