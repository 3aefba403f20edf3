#include "app/RemoteCommands.h"

#include "app/MainWindow.h"

namespace estampor {

RemoteCommands::RemoteCommands(MainWindow& window) : QObject(&window), window_(window) {
    // Once StartupShowEnded has ended the show and enabled the window.
    connect(&window_, &MainWindow::StartupShowOver, this, &RemoteCommands::Flush);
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
        window_.StartRequestedGrab();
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
