#pragma once
// The application's name for the desktop and its icon.

#include <QIcon>

namespace estampor::platform {

// The reverse-DNS name of the desktop entry and of the application's icon in the icon theme.
extern const char* const kApplicationId;
// The application's icon for the window and the tray: the theme's when the program is installed,
// else a small printer over a screen drawn here at 16 x 16, 22 x 22 and 32 x 32.
QIcon ApplicationIcon();

} // namespace estampor::platform
