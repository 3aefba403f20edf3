// The grab: asked for, its answer, and the program's other entries to it: the tray's menu, the
// command of the notice shown where there is no tray, and the requests of later starts
// (--capture). The tray's right press goes through TrayIconMessage.
#include "app/MainWindow.h"

#include "platform/OffScreen.h"

#include <QPointer>
#include <QToolButton>

#include <memory>
#include <stdexcept>
#include <utility>

namespace estampor {

void MainWindow::CaptureDesktop() {
    // A grab answered later (a screenshot portal) is asked for once.
    if (grabber_ && grabber_->Pending()) {
        return;
    }
    // Bring the program to the front; a hidden window stays hidden.
    if (isVisible() && isEnabled()) {
        raise();
        activateWindow();
    }
    if (!grabber_) {
        grabber_ = services_.MakeDesktopGrabber();
    }
    // The old picture goes first; but a grab that answers later (a portal, which the user
    // or the desktop may refuse) keeps it until the new one is there.
    if (!grabber_->AnswersLater()) {
        state_.Image.Discard();
    }
    // The whole virtual desktop; the picture or the error comes on the GUI thread, now or
    // later.
    grabber_->Request(services_.DesktopRect(), [this](platform::GrabOutcome outcome) {
        RunCommand([&] { GrabArrived(std::move(outcome)); });
        emit GrabAnswered();
    });
}

void MainWindow::GrabArrived(platform::GrabOutcome outcome) {
    switch (outcome.kind) {
    case platform::GrabOutcome::Kind::Cancelled:
        return;
    case platform::GrabOutcome::Kind::Failed:
        // Never a black picture passed off as a grab: the reason is shown.
        throw std::runtime_error(outcome.error.toStdString());
    case platform::GrabOutcome::Kind::Picture:
        break;
    }
    // The picture is the whole desktop in the display's own pixels (the compositor's, on
    // Wayland), so its size is the desktop's.
    const ReferenceSize reference =
        ReferenceSize::OfDesktop(outcome.picture.Width(), outcome.picture.Height());
    // Replacing frees any old picture, publishes the new one and sets HasImage.
    state_.Image.Replace(std::make_shared<Bitmap24>(std::move(outcome.picture)), reference);
    // Show the window and the new picture.
    show();
    RepaintPreview();
    // Print at once when the settings ask for it.
    if (state_.Settings.Imprime_Directement && printButton_ != nullptr) {
        printButton_->click();
    }
}

void MainWindow::StartGrab() {
    RunCommand([this] { CaptureDesktop(); });
}

void MainWindow::StartGrabWithoutWindow() {
    if (waitingToLeaveScreen_) {
        return;
    }
    if (!isVisible() || isMinimized()) {
        // Off the screen already; a minimised window comes back with the picture.
        if (isMinimized()) {
            connect(
                this, &MainWindow::GrabAnswered, this,
                [this] {
                    if (state_.Image.HasImage()) {
                        setWindowState(windowState() & ~Qt::WindowMinimized);
                    }
                },
                Qt::SingleShotConnection);
        }
        StartGrab();
        return;
    }
    waitingToLeaveScreen_ = true;
    QPointer<MainWindow> guarded(this);
    platform::StepAside(*this, [guarded] {
        if (guarded.isNull()) {
            return;
        }
        guarded->waitingToLeaveScreen_ = false;
        // Once the grab has answered (a portal answers later): a failed or cancelled grab leaves
        // the window hidden, and without a tray nothing else could show it.
        connect(
            guarded.data(), &MainWindow::GrabAnswered, guarded.data(),
            [guarded] {
                if (!guarded->isVisible()) {
                    guarded->show();
                }
            },
            Qt::SingleShotConnection);
        guarded->StartGrab();
    });
}

void MainWindow::StartRequestedGrab() {
    if (noNotificationArea_) {
        StartGrabWithoutWindow();
    } else {
        StartGrab();
    }
}

} // namespace estampor
