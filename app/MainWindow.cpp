#include "app/MainWindow.h"

#include "app/ShownSize.h"
#include "app/Widgets.h"
#include "platform/ApplicationIcon.h"
#include "platform/Memory.h"
#include "platform/TilingFloat.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPrinter>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

namespace estampor {

namespace {
// The window manager gets this long to activate the start-up window before the show's timer
// is started anyway, so the start-up show always ends.
constexpr int kActivationGraceMs = 1000;
} // namespace

MainWindow::MainWindow(AppState& state, platform::Services services, QWidget* parent)
    : QWidget(parent), state_(state), services_(std::move(services)), boxes_(services_.MessageBoxes) {
    resize(520, 318);
    shown_ = new ShownSize(*this, [this] {
        LayOutContents();
        PlaceNotice();
    });
    // Frame, colours and fonts come with the toolbar.
    BuildToolbar();
    BuildKeyboard();
    setWindowIcon(platform::ApplicationIcon());
    startupShowTimer_ = new QTimer(this);
    startupShowTimer_->setObjectName(QStringLiteral("StartupShowTimer"));
    startupShowTimer_->setSingleShot(true);
    startupShowTimer_->setInterval(4000);
    connect(startupShowTimer_, &QTimer::timeout, this, [this] {
        StartupShowEnded();
        emit StartupShowOver();
    });
    AddUndoShortcuts();
    // Created disabled: the start-up show takes no input until StartupShowEnded.
    setEnabled(false);
    // Every new picture (grab, crop, reduction) goes on the clipboard; the preview drops its
    // scaled copy of a picture that is gone.
    imageFollower_ = state_.Image.Follow([this](ImageStore::Change change) {
        if (change == ImageStore::Change::Replaced) {
            services_.Clipboard.Publish(state_.Image.CapturedImage());
        } else if (change == ImageStore::Change::Discarded) {
            services_.Clipboard.Release();
        }
        if (previewArea_ != nullptr) {
            previewArea_->DropScaledPicture();
        }
    });
}

MainWindow::~MainWindow() {
    state_.Image.Unfollow(imageFollower_);
}

void MainWindow::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        boxes_.ErrorReport(QString::fromUtf8(e.what()));
    } catch (...) {
        boxes_.ErrorReport(QStringLiteral("Erreur inconnue"));
    }
}

void MainWindow::Initialise() {
    RunCommand([this] {
        services_.Clipboard.Clear();
        previewArea_->MarkReady = false;
        LoadSettings();
        ShowTrayIcon();
        QCoreApplication::processEvents();
        state_.Image.Discard();
    });
    // While the start-up show lasts: what the first press needs is made ready now, so that it
    // is as quick as the next ones.
    QTimer::singleShot(0, this, [this] { WarmUp(); });
}

void MainWindow::ShowTrayIcon() {
    if (tray_ != nullptr) {
        return;
    }
    tray_ = new QSystemTrayIcon(platform::ApplicationIcon(), this);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { TrayIconMessage(reason); });
    const bool trayMenu = AttachTrayMenu();
    tray_->show();
    noNotificationArea_ = !services_.TrayAvailable();
    if (noNotificationArea_) {
        // Said once, in the window itself: there is no icon to bring the window back.
        noTrayNotice_ = new QLabel(
            QStringLiteral("Ce bureau n'a pas de zone de notification : la fenêtre reste ouverte. Pour "
                           "capturer l'écran, cliquez sur « Capturer l'écran » (la fenêtre s'efface le temps "
                           "de la capture) ou lancez « estampor --capture »."),
            this);
        noTrayNotice_->setAutoFillBackground(true);
        AddGrabToNotice();
        noTrayNotice_->show();
        // The preview now ends above the notice, and the window grows by it.
        LayOutContents();
        PlaceNotice();
    }
    DescribeTrayAndNotice(trayMenu);
}

void MainWindow::WarmUp() {
    try {
        if (!grabber_) {
            grabber_ = services_.MakeDesktopGrabber();
        }
        grabber_->Warm();
    } catch (const std::exception&) {
        // Said by the grab itself, when the user asks for one.
        grabber_.reset();
    }
    services_.Clipboard.Warm();
    previewArea_->WarmScaling();
}

void MainWindow::Activated() {
    // Enabling a running timer does not restart it.
    if (!startupShowTimer_->isActive()) {
        startupShowTimer_->start();
    }
}

void MainWindow::StartupShowEnded() {
    startupShowTimer_->stop();
    setEnabled(true);
    if (noNotificationArea_) {
        // Hiding would leave the program unreachable; the notice says why it stays.
        return;
    }
    hide();
}

void MainWindow::TrayIconMessage(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (isVisible()) {
            hide();
        } else {
            show();
            raise();
            activateWindow();
        }
        break;
    case QSystemTrayIcon::Context:
        RunCommand([this] { CaptureDesktop(); });
        break;
    default:
        // Double-click (the press before it already toggled), middle button: nothing.
        break;
    }
}

bool MainWindow::OrderlyClose() {
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        boxes_.ErrorReport(QString::fromUtf8(e.what()));
        return false;
    }
    settingsSaved_ = true;
    // A grab still waiting for its answer is dropped: the answer must not show the window.
    grabber_.reset();
    state_.Image.Discard();
    if (tray_ != nullptr) {
        tray_->hide();
        delete tray_;
        tray_ = nullptr;
    }
    return true;
}

bool MainWindow::SessionEnding() {
    if (settingsSaved_ || endingSaveFailed_) {
        return settingsSaved_;
    }
    try {
        SaveSettings();
        settingsSaved_ = true;
    } catch (const std::exception& e) {
        endingSaveFailed_ = true;
        std::fprintf(stderr, "estampor: %s\n", e.what());
    }
    return settingsSaved_;
}

void MainWindow::LoadSettings() {
    const QString path = services_.SettingsFile.Path();
    const LoadedSettings loaded = services_.SettingsFile.Read(path);
    if (!loaded.CanBeKept) {
        QString why = QStringLiteral(" n'est pas un fichier ordinaire.");
        if (loaded.Why == LoadedSettings::Trouble::Unreadable) {
            why = QStringLiteral(" ne peut pas être lu.");
        } else if (loaded.Why == LoadedSettings::Trouble::TooLarge) {
            why = QStringLiteral(" dépasse 1 Mo, bien plus qu'un fichier de réglages : il n'est pas lu.");
        }
        settingsNotice_ = QStringLiteral("Les réglages ne pourront pas être conservés : ") + path + why;
    }
    state_.Settings = loaded.record;
    landscapeLoaded_ = loaded.Paysage;
    if (state_.Settings.Memorise_imprimante) {
        SelectRememberedPrinter();
    }
    ApplyStayOnTop();
    QToolButton* orientation = loaded.Paysage ? landscapeButton_ : portraitButton_;
    if (orientation != nullptr) {
        orientation->setChecked(true);
    }
}

void MainWindow::SaveSettings() {
    const bool landscape = landscapeButton_ != nullptr ? landscapeButton_->isChecked() : landscapeLoaded_;
    services_.SettingsFile.Write(services_.SettingsFile.Path(), state_.Settings, landscape);
}

void MainWindow::ApplyStayOnTop() {
    const bool onTop = state_.Settings.Toujours_premier_plan;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
        return;
    }
    // Changing the flags of a shown window hides it; show it again where it was.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) {
        show();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (OrderlyClose()) {
        event->accept();
        // The program runs with quitOnLastWindowClosed off (a box closing over the hidden
        // window must not end it), so the close of the main window ends it explicitly.
        QCoreApplication::quit();
    } else {
        event->ignore();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutContents();
    PlaceNotice();
}

void MainWindow::showEvent(QShowEvent* event) {
    // Before the window is mapped: the window manager reads the taskbar hint at map time.
    services_.SkipTaskbar(*this, !noNotificationArea_);
    // Tiling window managers float the window where it can ask for it; elsewhere (or when
    // the user tiles it) its contents fit the size it is given.
    platform::AskTilingManagerToFloat(*this);
    shown_->Follow();
    if (!shownOnce_) {
        shownOnce_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        // Once the start has gone on: a box during the creation would hold it.
        if (!settingsNotice_.isEmpty()) {
            QTimer::singleShot(0, this, [this, text = settingsNotice_] { boxes_.Message(text); });
        }
        QTimer::singleShot(kActivationGraceMs, this, [this] {
            if (!activatedOnce_) {
                activatedOnce_ = true;
                Activated();
            }
        });
    }
    QWidget::showEvent(event);
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !activatedOnce_) {
        activatedOnce_ = true;
        Activated();
    }
    return QWidget::event(event);
}

} // namespace estampor
