#pragma once
// The grabber for the display the application runs on (needs the QGuiApplication).

#include "platform/DesktopGrabber.h"

#include <memory>

namespace estampor::platform {

// X11 for the xcb platform. Elsewhere a grabber whose every request fails with a message that
// says why the screen cannot be read there.
std::unique_ptr<DesktopGrabber> MakeDesktopGrabber();

} // namespace estampor::platform
