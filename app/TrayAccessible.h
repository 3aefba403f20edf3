#pragma once
// The tray icon as a screen reader finds it: Qt gives the notification area's icon no place in
// the program's accessibility tree, so the program lists it beside its windows, named, with its
// hint as the description.

class QSystemTrayIcon;

namespace estampor {

// Before the QApplication exists, so that the application's accessible object is made by it.
void InstallTrayAccessibility();
// The icon to list; a deleted icon drops out by itself.
void ReadTrayIconAloud(QSystemTrayIcon* icon);

} // namespace estampor
