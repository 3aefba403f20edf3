#include "app/GrabEntry.h"

#include "app/MainWindow.h"
#include "platform/OffScreen.h"

#include <QPointer>

namespace estampor {

namespace {
// Set on the window while it waits to leave the screen, so that a second request does not
// start a second wait.
constexpr char kWaitingProperty[] = "estamporGrabWaiting";
} // namespace

void StartGrab(MainWindow& window) {
    window.RunCommand([&window] { window.CaptureDesktop(); });
}

void StartGrabWithoutWindow(MainWindow& window) {
    if (window.property(kWaitingProperty).toBool()) {
        return;
    }
    if (!window.isVisible() || window.isMinimized()) {
        // Off the screen already; a minimised window comes back with the picture.
        if (window.isMinimized()) {
            QObject::connect(
                &window, &MainWindow::GrabAnswered, &window,
                [&window] {
                    if (window.State().Image.HasImage()) {
                        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
                    }
                },
                Qt::SingleShotConnection);
        }
        StartGrab(window);
        return;
    }
    window.setProperty(kWaitingProperty, true);
    QPointer<MainWindow> guarded(&window);
    platform::StepAside(window, [guarded] {
        if (guarded.isNull()) {
            return;
        }
        guarded->setProperty(kWaitingProperty, false);
        // Once the grab has answered (a portal answers later): a failed or cancelled grab leaves
        // the window hidden, and without a tray nothing else could show it.
        QObject::connect(
            guarded.data(), &MainWindow::GrabAnswered, guarded.data(),
            [guarded] {
                if (!guarded->isVisible()) {
                    guarded->show();
                }
            },
            Qt::SingleShotConnection);
        StartGrab(*guarded);
    });
}

void StartRequestedGrab(MainWindow& window) {
    if (window.NoNotificationArea) {
        StartGrabWithoutWindow(window);
    } else {
        StartGrab(window);
    }
}

} // namespace estampor
