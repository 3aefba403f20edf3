#include "platform/DesktopRect.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <stdexcept>

namespace estampor::platform {

QRect DesktopRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        throw std::runtime_error("Aucun écran n'est branché");
    }
    const QRect logical = screen->virtualGeometry();
    const qreal ratio = screen->devicePixelRatio();
    if (ratio == 1.0) {
        return logical;
    }
    // With a scale factor Qt speaks in logical pixels; the grab needs the display's own.
    return QRect(static_cast<int>(std::lround(logical.x() * ratio)),
                 static_cast<int>(std::lround(logical.y() * ratio)),
                 static_cast<int>(std::lround(logical.width() * ratio)),
                 static_cast<int>(std::lround(logical.height() * ratio)));
}

} // namespace estampor::platform
