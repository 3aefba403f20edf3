#include "app/GrabEntry.h"

#include "app/Uimprime.h"
#include "platform/OffScreen.h"

#include <QPointer>

namespace estampor {

namespace {
// Set on the window while it waits to leave the screen, so that a second request does not
// start a second wait.
constexpr char kWaitingProperty[] = "estamporGrabWaiting";
} // namespace

void StartGrab(TImprime& window) {
    window.RunCommand([&window] { window.CaptureDesktop(); });
}

void StartGrabWithoutWindow(TImprime& window) {
    if (window.property(kWaitingProperty).toBool()) {
        return;
    }
    if (!window.isVisible() || window.isMinimized()) {
        // Off the screen already; a minimised window comes back with the picture.
        const bool minimised = window.isMinimized();
        StartGrab(window);
        if (minimised && window.State().HasImage) {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        }
        return;
    }
    window.setProperty(kWaitingProperty, true);
    window.hide();
    QPointer<TImprime> guarded(&window);
    platform::WhenOffScreen(window, [guarded] {
        if (guarded.isNull()) {
            return;
        }
        guarded->setProperty(kWaitingProperty, false);
        StartGrab(*guarded);
        // A failed grab leaves the window hidden; without a tray nothing else could show it.
        if (!guarded->isVisible()) {
            guarded->show();
        }
    });
}

void StartRequestedGrab(TImprime& window) {
    if (window.NoNotificationArea) {
        StartGrabWithoutWindow(window);
    } else {
        StartGrab(window);
    }
}

} // namespace estampor
