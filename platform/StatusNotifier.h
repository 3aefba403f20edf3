#pragma once
// Whether the tray icon goes through D-Bus (a status-notifier host: KDE Plasma, GNOME with its
// tray extension) or through an XEmbed tray. Asked the way Qt decides which one to use.

namespace estampor::platform {

// True when the session bus has org.kde.StatusNotifierWatcher and it reports a registered host.
bool StatusNotifierHostPresent();

} // namespace estampor::platform
