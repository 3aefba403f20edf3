// The grab where a right press on an XEmbed tray icon cannot reach it: the menu that a
// status-notifier host shows for the icon, and the command of the notice that a desktop
// without any tray gets at the window's foot.
#include "app/MainWindow.h"
#include "platform/StatusNotifier.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <functional>

namespace estampor {

bool MainWindow::AttachTrayMenu() {
    if (tray_ == nullptr || !platform::StatusNotifierHostPresent()) {
        return false;
    }
    auto* menu = new QMenu(this);
    const struct {
        const char* text;
        std::function<void()> run;
    } entries[] = {
        {"Capturer l'écran", [this] { StartGrab(); }},
        {"Annuler la modification", [this] { RunCommand([this] { UndoCommand(); }); }},
        {"Rétablir la modification", [this] { RunCommand([this] { RedoCommand(); }); }},
        {"Aperçu avant impression", [this] { ShowPrintPreviewOverWindow(); }},
        {"Afficher / Masquer", [this] { TrayIconMessage(QSystemTrayIcon::Trigger); }},
        {"Configuration…", [this] { RunCommand([this] { ConfigurationCommand(); }); }},
        {"Quitter", [this] { RunCommand([this] { CloseCommand(); }); }},
    };
    for (const auto& entry : entries) {
        connect(menu->addAction(QString::fromUtf8(entry.text)), &QAction::triggered, this, entry.run);
    }
    tray_->setContextMenu(menu);
    return true;
}

void MainWindow::ShowPrintPreviewOverWindow() {
    // The preview opens over the window: it is shown first when it waits hidden in the tray.
    if (state_.Image.HasImage() && !isVisible()) {
        show();
        raise();
    }
    RunCommand([this] { PrintPreviewCommand(); });
}

namespace {

constexpr int kMargin = 4;

// Keeps the notice as wide as the window (its text wraps) and its command at its right end.
class NoticeLayout : public QObject {
  public:
    NoticeLayout(QWidget& window, QLabel& notice, QPushButton& command)
        : QObject(&window), window_(window), notice_(notice), command_(command) {
        window.installEventFilter(this);
        Arrange();
    }

    void Arrange() {
        QLabel& notice = notice_;
        const QSize button = command_.sizeHint();
        notice.setContentsMargins(kMargin, kMargin, button.width() + 2 * kMargin, kMargin);
        const int width = std::max(window_.width() - 2 * kMargin, button.width() * 2);
        const int height = std::max(notice.heightForWidth(width), button.height() + 2 * kMargin);
        notice.resize(width, height);
        command_.resize(button);
        command_.move(width - button.width() - kMargin, (height - button.height()) / 2);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Before the window's own resize handler, which places the notice at its foot.
        if (watched == &window_ && event->type() == QEvent::Resize) {
            Arrange();
        }
        return false;
    }

  private:
    QWidget& window_;
    QLabel& notice_;
    QPushButton& command_;
};

} // namespace

void MainWindow::AddGrabToNotice() {
    if (noTrayNotice_ == nullptr) {
        return;
    }
    noTrayNotice_->setWordWrap(true);
    auto* command = new QPushButton(QStringLiteral("Capturer l'écran"), noTrayNotice_);
    command->setObjectName(QStringLiteral("NoTrayCapture"));
    connect(command, &QPushButton::clicked, this, [this] { StartGrabWithoutWindow(); });
    new NoticeLayout(*this, *noTrayNotice_, *command);
}

} // namespace estampor
