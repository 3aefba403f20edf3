#include "app/ShownSize.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace estampor {

ShownSize::ShownSize(QWidget& window, std::function<void()> relayOut)
    : QObject(&window), window_(window), relayOut_(std::move(relayOut)) {}

void ShownSize::Follow() {
    QWindow* native = window_.windowHandle();
    if (native == followed_) {
        return;
    }
    if (followed_) {
        followed_->removeEventFilter(this);
    }
    // A new native window has reported nothing yet.
    reported_ = QSize();
    followed_ = native;
    if (native != nullptr) {
        native->installEventFilter(this);
    }
}

int ShownSize::Height() const {
    const int height = window_.height();
    if (reported_.isValid() && reported_.width() == window_.width()) {
        return std::min(height, reported_.height());
    }
    return height;
}

namespace {
constexpr int kAsksWithoutAnswer = 2;
} // namespace

bool ShownSize::MayAsk(QSize size) const {
    return size != asked_ || asks_ < kAsksWithoutAnswer;
}

void ShownSize::Asked(QSize size) {
    if (size == asked_) {
        ++asks_;
    } else {
        asked_ = size;
        asks_ = 1;
    }
}

bool ShownSize::eventFilter(QObject* watched, QEvent* event) {
    // Only what the window system reports: the widget's own resizes go to the widget.
    if (watched == followed_ && event->type() == QEvent::Resize && event->spontaneous()) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        if (size == asked_) {
            // Granted: the rule may ask for it again later (after the user dragged an edge).
            asks_ = 0;
        }
        const int shownBefore = Height();
        reported_ = size;
        // Granted after the widget took the asked size: Qt sends the widget nothing, since its
        // size does not change; what is shown grows all the same.
        if (size == window_.size() && Height() != shownBefore && relayOut_) {
            relayOut_();
        }
    }
    return false;
}

} // namespace estampor
