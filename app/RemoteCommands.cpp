#include "app/RemoteCommands.h"

#include "app/GrabEntry.h"
#include "app/MainWindow.h"

#include <QTimer>

namespace estampor {

RemoteCommands::RemoteCommands(MainWindow& window) : QObject(&window), window_(window) {
    // After StartupShowEnded, which was connected first and ends the show.
    connect(window_.StartupShowTimer, &QTimer::timeout, this, &RemoteCommands::Flush);
}

bool RemoteCommands::StartUpShowOver() const {
    // The window is disabled from its creation until the show's timer fires.
    return window_.isEnabled();
}

void RemoteCommands::Request(const QString& request) {
    if (request == QLatin1String("capture")) {
        captureWaiting_ = true;
    } else if (request == QLatin1String("show")) {
        showWaiting_ = true;
    } else {
        return;
    }
    Flush();
}

void RemoteCommands::Flush() {
    if (!StartUpShowOver()) {
        return;
    }
    // Several requests that waited are one: the grab shows the window too.
    const bool capture = captureWaiting_;
    const bool show = showWaiting_;
    captureWaiting_ = false;
    showWaiting_ = false;
    if (capture) {
        StartRequestedGrab(window_);
    } else if (show) {
        ShowMainWindow(window_);
    }
}

void ShowMainWindow(MainWindow& window) {
    if (window.isMinimized()) {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    }
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace estampor
