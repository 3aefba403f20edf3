#pragma once
// Keeping the window off the taskbar while the tray icon can bring it back.

class QWidget;

namespace estampor::platform {

// Asks the window manager to leave `window` off the taskbar and the pager (or to put it back).
// Works on hidden and shown windows alike; does nothing outside X11.
void SkipTaskbar(QWidget& window, bool skip);

} // namespace estampor::platform
