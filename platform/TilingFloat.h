#pragma once
// Tiling window managers (sway, i3) stretch a normal window over the whole output. Both let a
// program ask for a window of its own size, floating, through the window's type; the others
// are left alone.

class QWidget;

namespace estampor::platform {

// Before `window` is first mapped: when the window manager is sway (through Xwayland) or i3,
// marks the window as a utility window, which both float at the size the window asks for.
// Returns whether it asked. Elsewhere (other window managers, a native Wayland window)
// it does nothing and returns false: the window then takes the size it is given.
bool AskTilingManagerToFloat(QWidget& window);

} // namespace estampor::platform
