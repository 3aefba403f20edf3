#pragma once
// The grab where a right press on an XEmbed tray icon cannot reach it: the menu that a
// status-notifier host shows for the icon, and the command of the notice that a desktop
// without any tray gets at the window's foot.

namespace estampor {

class MainWindow;

// On a status-notifier host, gives the tray icon its menu ("Capturer l'écran", "Annuler la
// modification", "Rétablir la modification", "Aperçu avant impression", "Afficher / Masquer",
// "Configuration…", "Quitter"). On an XEmbed tray the icon keeps no menu, so a right press grabs
// at once and a left press toggles, as always. Returns whether a menu was set.
bool AttachTrayMenu(MainWindow& window);

// The print preview from the tray menu: over the window, which is shown for it when hidden.
void ShowPrintPreview(MainWindow& window);

// Adds the command "Capturer l'écran" to the notice (MainWindow::NoTrayNotice) and keeps the
// notice as wide as the window; the grab it starts keeps the window out of the picture.
void AddGrabToNotice(MainWindow& window);

} // namespace estampor
