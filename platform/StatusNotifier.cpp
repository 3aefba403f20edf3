/*
 * Asks the session bus two things in turn, whether the watcher's name is registered and whether
 * that watcher knows of a host, and takes a failure at either step as a no.
 */
#include "platform/StatusNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QString>

namespace estampor::platform {

bool StatusNotifierHostPresent() {
    const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(watcherService)) {
        return false;
    }
    QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService, bus);
    // A property that cannot be read gives an invalid QVariant, which toBool() turns into false.
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

} // namespace estampor::platform
