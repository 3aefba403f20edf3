#pragma once
// Reading the screen into a Bitmap24 at once, without Qt: what the X11 grabber and the grab
// benchmark drive. The program asks for its grabs through DesktopGrabber (DesktopGrabber.h).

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

class ScreenReader {
  public:
    virtual ~ScreenReader() = default;
    // Fills `target` with the desktop pixels whose top-left corner is (x, y) in the desktop's
    // own coordinates, target's size being the size of the rectangle. Throws GrabError.
    virtual void Grab(std::int32_t x, std::int32_t y, Bitmap24& target) = 0;
    // Readies what the first grab would otherwise set up (connection buffers, shared memory)
    // without holding a picture. May throw GrabError, like Grab.
    virtual void Warm() {}
};

} // namespace estampor::platform
