#pragma once
// The desktop as the main window sees it: its size, the clipboard, the taskbar hint and the
// tray icon's picture.

#include "image/Bitmap24.h"

#include <QIcon>
#include <QImage>
#include <QRect>

class QWidget;

namespace estampor::platform {

// The virtual desktop (every monitor) in device pixels, in the display's own coordinates.
// Throws std::runtime_error when the application has no screen.
QRect VirtualDesktopRect();

// Empties the system clipboard, whoever owns it.
void ClearClipboard();
// Puts a copy of `image` on the clipboard; other programs paste it as image/png, image/bmp...
void PublishImage(const Bitmap24& image);

// Asks the window manager to leave `window` off the taskbar and the pager (or to put it back).
// Works on hidden and shown windows alike; does nothing outside X11.
void SkipTaskbar(QWidget& window, bool skip);

// The tray icon: a small printer over a screen, drawn at 16 x 16 and 22 x 22.
QIcon TrayPicture();

} // namespace estampor::platform
