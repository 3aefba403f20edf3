#pragma once
// The desktop as the main window sees it: its size, the clipboard, the taskbar hint and the
// tray icon's picture.

#include "image/Bitmap24.h"

#include <QIcon>
#include <QImage>
#include <QRect>

#include <memory>

class QWidget;

namespace estampor::platform {

// The virtual desktop (every monitor) in device pixels, in the display's own coordinates.
// Throws std::runtime_error when the application has no screen.
QRect VirtualDesktopRect();

// Empties the system clipboard, whoever owns it.
void ClearClipboard();
// Puts `image` on the clipboard; other programs paste it as image/png, image/bmp... The
// clipboard shares the picture instead of copying it: call KeepPublishedImage before changing
// it in place, so that what others paste stays the picture as it was published.
void PublishImage(std::shared_ptr<const Bitmap24> image);
void KeepPublishedImage(const Bitmap24& image);
// The program no longer holds the published picture (discarded): the clipboard keeps only its
// compressed file, so that the picture's memory goes now.
void ReleasePublishedImage();
// Loads and runs once, on a tiny picture and without touching the clipboard, what the first
// publication needs (the PNG compressor, its worker thread).
void WarmClipboard();

// Asks the window manager to leave `window` off the taskbar and the pager (or to put it back).
// Works on hidden and shown windows alike; does nothing outside X11.
void SkipTaskbar(QWidget& window, bool skip);

// The tray icon: a small printer over a screen, drawn at 16 x 16 and 22 x 22.
QIcon TrayPicture();

// The reverse-DNS name of the desktop entry and of the application's icon in the icon theme.
extern const char* const kApplicationId;
// The application's icon for the window and the tray: the theme's when the program is installed,
// else the same picture drawn here.
QIcon ApplicationIcon();

} // namespace estampor::platform
