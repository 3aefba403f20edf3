#pragma once
// Waiting until a hidden window has really left the screen: hiding only asks the window
// manager, which takes the frame down some time later. A grab that must not show the window
// waits for that, read from the X server, not for a guessed delay.

#include <QWidget>

#include <functional>

namespace estampor::platform {

// True when neither `window` nor the frame the window manager put around it is mapped.
// Without an X11 display: true once the window is hidden.
bool OffScreen(QWidget& window);

// Runs `then` on the GUI thread once OffScreen(window) holds and, on X11, the window manager
// has answered a request sent after that (proof it has dealt with the unmapping, which on a
// Wayland desktop is what takes the window off the compositor's picture), or, for a native
// Wayland window, the compositor has answered a round trip sent after the hiding; or after
// `limitMs` at most (a window manager that never answers must not keep the program waiting).
void WhenOffScreen(QWidget& window, std::function<void()> then, int limitMs = 5000);

// Hides `window` so that it leaves the screen at once, and runs `then` as WhenOffScreen does.
void StepAside(QWidget& window, std::function<void()> then, int limitMs = 5000);

} // namespace estampor::platform
