#include "app/TrayMenu.h"

#include "app/GrabEntry.h"
#include "app/MainWindow.h"
#include "platform/StatusNotifier.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

namespace estampor {

bool AttachTrayMenu(MainWindow& window) {
    if (window.TrayIcon == nullptr || !platform::StatusNotifierHostPresent()) {
        return false;
    }
    auto* menu = new QMenu(&window);
    QObject::connect(menu->addAction(QStringLiteral("Capturer l'écran")), &QAction::triggered, &window,
                     [&window] { StartGrab(window); });
    QObject::connect(menu->addAction(QStringLiteral("Annuler la modification")), &QAction::triggered, &window,
                     [&window] { window.RunCommand([&window] { window.AnnulerClick(); }); });
    QObject::connect(menu->addAction(QStringLiteral("Rétablir la modification")), &QAction::triggered,
                     &window, [&window] { window.RunCommand([&window] { window.RetablirClick(); }); });
    QObject::connect(menu->addAction(QStringLiteral("Aperçu avant impression")), &QAction::triggered, &window,
                     [&window] { ShowPrintPreview(window); });
    QObject::connect(menu->addAction(QStringLiteral("Afficher / Masquer")), &QAction::triggered, &window,
                     [&window] { window.TrayIconMessage(QSystemTrayIcon::Trigger); });
    QObject::connect(menu->addAction(QStringLiteral("Configuration…")), &QAction::triggered, &window,
                     [&window] { window.RunCommand([&window] { window.ConfigurationCommand(); }); });
    QObject::connect(menu->addAction(QStringLiteral("Quitter")), &QAction::triggered, &window,
                     [&window] { window.RunCommand([&window] { window.CloseCommand(); }); });
    window.TrayIcon->setContextMenu(menu);
    return true;
}

void ShowPrintPreview(MainWindow& window) {
    // The preview opens over the window: it is shown first when it waits hidden in the tray.
    if (window.State().Image.HasImage() && !window.isVisible()) {
        window.show();
        window.raise();
    }
    window.RunCommand([&window] { window.PrintPreviewCommand(); });
}

namespace {

constexpr int kMargin = 4;

// Keeps the notice as wide as the window (its text wraps) and its command at its right end.
class NoticeLayout : public QObject {
  public:
    NoticeLayout(MainWindow& window, QPushButton& command)
        : QObject(&window), window_(window), command_(command) {
        window.installEventFilter(this);
        Arrange();
    }

    void Arrange() {
        QLabel& notice = *window_.NoTrayNotice;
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
    MainWindow& window_;
    QPushButton& command_;
};

} // namespace

void AddGrabToNotice(MainWindow& window) {
    if (window.NoTrayNotice == nullptr) {
        return;
    }
    window.NoTrayNotice->setWordWrap(true);
    auto* command = new QPushButton(QStringLiteral("Capturer l'écran"), window.NoTrayNotice);
    command->setObjectName(QStringLiteral("NoTrayCapture"));
    QObject::connect(command, &QPushButton::clicked, &window, [&window] { StartGrabWithoutWindow(window); });
    new NoticeLayout(window, *command);
}

} // namespace estampor
