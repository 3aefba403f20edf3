#pragma once
// The desktop the grab reads: every monitor at once.

#include <QRect>

namespace estampor::platform {

// The virtual desktop (every monitor) in device pixels, in the display's own coordinates.
// Throws std::runtime_error when the application has no screen.
QRect DesktopRect();

} // namespace estampor::platform
