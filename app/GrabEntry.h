#pragma once
// The grab as the program's other commands reach it: the tray's menu, the command of the
// notice shown where there is no tray, and the requests of later starts (--capture). The
// tray's right press goes through MainWindow::TrayIconMessage; everything else comes here.

namespace estampor {

class MainWindow;

// Grabs as a right press on the tray icon does (a visible window is part of the picture).
void StartGrab(MainWindow& window);

// Grabs without the window in the picture: a visible window is hidden first, the grab waits
// until the display no longer shows it, and the window comes back with the picture (or as it
// was, when the grab fails).
void StartGrabWithoutWindow(MainWindow& window);

// The grab a later start asks for (--capture): as a right press where the tray can bring the
// window back; where there is no tray the window is always visible, so it steps aside first.
void StartRequestedGrab(MainWindow& window);

} // namespace estampor
