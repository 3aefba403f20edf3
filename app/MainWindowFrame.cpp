#include "app/MainWindow.h"

#include "app/ShownSize.h"
#include "app/Widgets.h"
#include "image/PreviewGeometry.h"
#include "platform/Messages.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>

namespace estampor {

namespace {

// The whole window, frame included, may not be smaller than this.
constexpr int kMinimumWindowWidth = 334;
constexpr int kMinimumWindowHeight = 229;

QRect VirtualDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->virtualGeometry() : QRect();
}

} // namespace

void MainWindow::LayOutContents() {
    if (toolbarPanel_ == nullptr) {
        return;
    }
    // The minimum applies to the framed window. The frame is asked of the native window:
    // the widget's own copy of it can lag behind the window manager's.
    if (isVisible() && windowHandle() != nullptr) {
        const QMargins frame = windowHandle()->frameMargins();
        // While the window manager is still framing the window the margins can come out
        // meaningless; a minimum built on them could pin the window above the rule's height.
        const auto plausible = [](int m) { return m >= 0 && m <= 100; };
        if (plausible(frame.left()) && plausible(frame.right()) && plausible(frame.top()) &&
            plausible(frame.bottom())) {
            setMinimumSize(std::max(0, kMinimumWindowWidth - frame.left() - frame.right()),
                           std::max(0, kMinimumWindowHeight - frame.top() - frame.bottom()));
        }
    }
    PlaceToolbarAndPreview();
    const QRect desktop = VirtualDesktop();
    // The notice at the foot counts with the toolbar: the preview between them keeps the
    // desktop's proportions.
    const int height = ResizedClientHeight(width(), toolbarPanel_->height() + NoticeFootHeight(),
                                           desktop.width(), desktop.height());
    // A window manager that keeps the window at its own size (a tiling one) is not asked
    // without end; the contents then fit what it gave.
    const QSize wanted(width(), height);
    if (height != this->height() && shown_->MayAsk(wanted)) {
        shown_->Asked(wanted);
        resize(width(), height);
        // While the window is being shown the new size takes effect without a second
        // resize event; lay out for it now.
        PlaceToolbarAndPreview();
    }
}

namespace {
// Between the notice and the window's edges.
constexpr int kNoticeMargin = 4;
} // namespace

int MainWindow::NoticeFootHeight() const {
    if (noTrayNotice_ == nullptr || noTrayNotice_->isHidden()) {
        return 0;
    }
    return noTrayNotice_->height() + 2 * kNoticeMargin;
}

void MainWindow::PlaceNotice() {
    if (noTrayNotice_ == nullptr) {
        return;
    }
    // At the foot of what is on the screen: below it the window manager shows nothing.
    noTrayNotice_->move(kNoticeMargin, shown_->Height() - noTrayNotice_->height() - kNoticeMargin);
    noTrayNotice_->raise();
}

int MainWindow::ShownHeight() const {
    return shown_->Height();
}

void MainWindow::HideCommand() {
    // Without a notification area a hidden window could never be shown again.
    if (noNotificationArea_) {
        showMinimized();
    } else {
        hide();
    }
}

void MainWindow::EnlargeCommand() {
    const int b = toolbarPanel_->height();
    // The desktop's own top-left corner: with a monitor left of or above the primary one the
    // window then spans the desktop as the preview does.
    const QRect desktop = VirtualDesktop();
    move(desktop.topLeft());
    // The new width raises the resize rule, which sets the height.
    resize(EnlargedClientWidth(b, desktop.width(), desktop.height()), height());
}

void MainWindow::CloseCommand() {
    if (boxes_.AskYesNo(QStringLiteral("Êtes vous sûr de vouloir fermer l'Estampor?"),
                        QStringLiteral("Fermeture"))) {
        close();
    }
}

} // namespace estampor
