#include "app/Uimprime.h"

#include "app/TrayMenu.h"
#include "app/Widgets.h"
#include "platform/Desktop.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "platform/PortalGrabber.h"
#include "platform/ScreenGrabber.h"
#include "settings/SettingsStore.h"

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

namespace estampor {

namespace {
// The window manager gets this long to activate the start-up window before the show's timer
// is started anyway, so the start-up show always ends.
constexpr int kActivationGraceMs = 1000;
} // namespace

TImprime::TImprime(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setWindowTitle(QStringLiteral("Estampor par Valmontin (V3.8 Multi-écrans)"));
    resize(520, 318);
    // Frame, colours and fonts come with the toolbar.
    BuildToolbar();
    setWindowIcon(platform::ApplicationIcon());
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(4000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Created disabled: the start-up show takes no input until Timer1Timer.
    setEnabled(false);
}

TImprime::~TImprime() = default;

void TImprime::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        platform::ShowErrorReport(QString::fromUtf8(e.what()));
    } catch (...) {
        platform::ShowErrorReport(QStringLiteral("Erreur inconnue"));
    }
}

void TImprime::FormCreate() {
    RunCommand([this] {
        platform::ClearClipboard();
        MarkReady = false;
        LoadSettings();
        TrayIcon = new QSystemTrayIcon(platform::ApplicationIcon(), this);
        connect(TrayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { TrayIconMessage(reason); });
        AttachTrayMenu(*this);
        TrayIcon->show();
        NoNotificationArea = !QSystemTrayIcon::isSystemTrayAvailable();
        if (NoNotificationArea) {
            // Said once, in the window itself: there is no icon to bring the window back.
            NoTrayNotice = new QLabel(
                QStringLiteral(
                    "Ce bureau n'a pas de zone de notification : la fenêtre reste ouverte. Pour "
                    "capturer l'écran, cliquez sur « Capturer l'écran » (la fenêtre s'efface le temps "
                    "de la capture) ou lancez « estampor --capture »."),
                this);
            NoTrayNotice->setAutoFillBackground(true);
            AddGrabToNotice(*this);
            NoTrayNotice->move(4, height() - NoTrayNotice->height() - 4);
            NoTrayNotice->show();
        }
        QCoreApplication::processEvents();
        state_.HasImage = false;
    });
    // While the start-up show lasts: what the first press needs is made ready now, so that it
    // is as quick as the next ones.
    QTimer::singleShot(0, this, [this] { WarmUp(); });
}

void TImprime::WarmUp() {
    try {
        if (!grabber_) {
            grabber_ = platform::MakeScreenGrabber();
        }
        grabber_->Warm();
    } catch (const std::exception&) {
        // Said by the grab itself, when the user asks for one.
        grabber_.reset();
    }
    platform::WarmClipboard();
    PaintBox1->WarmScaling();
}

void TImprime::FormActivate() {
    // Enabling a running timer does not restart it.
    if (!Timer1->isActive()) {
        Timer1->start();
    }
}

void TImprime::Timer1Timer() {
    Timer1->stop();
    setEnabled(true);
    if (NoNotificationArea) {
        // Hiding would leave the program unreachable; the notice says why it stays.
        return;
    }
    hide();
}

void TImprime::TrayIconMessage(QSystemTrayIcon::ActivationReason reason) {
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

bool TImprime::FormClose() {
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        platform::ShowErrorReport(QString::fromUtf8(e.what()));
        return false;
    }
    settingsSaved_ = true;
    // A grab still waiting for the portal is dropped: its answer must not show the window.
    portal_.reset();
    if (state_.HasImage) {
        state_.CapturedImage.reset();
        state_.HasImage = false;
    }
    if (TrayIcon != nullptr) {
        TrayIcon->hide();
        delete TrayIcon;
        TrayIcon = nullptr;
    }
    return true;
}

bool TImprime::SessionEnding() {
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

void TImprime::LoadSettings() {
    const QString path = SettingsFilePath();
    const LoadedSettings loaded = ReadSettings(path);
    if (!loaded.CanBeKept) {
        settingsNotice_ = QStringLiteral("Les réglages ne pourront pas être conservés : ") + path +
                          QStringLiteral(" n'est pas un fichier ordinaire.");
    }
    state_.Settings = loaded.record;
    paysageLoaded_ = loaded.Paysage;
    if (state_.Settings.Memorise_imprimante) {
        SelectRememberedPrinter();
    }
    ApplyStayOnTop();
    QToolButton* orientation = loaded.Paysage ? Paysage : Portrait;
    if (orientation != nullptr) {
        orientation->setChecked(true);
    }
}

void TImprime::SaveSettings() {
    const bool paysage = Paysage != nullptr ? Paysage->isChecked() : paysageLoaded_;
    WriteSettings(SettingsFilePath(), state_.Settings, paysage);
}

void TImprime::ApplyStayOnTop() {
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

void TImprime::CaptureDesktop() {
    // 1. Bring the program to the front; a hidden window stays hidden.
    if (isVisible() && isEnabled()) {
        raise();
        activateWindow();
    }
    if (platform::IsWaylandSession()) {
        // The compositor alone can read the screen; its portal answers later. Until then the
        // old image stays, and a refusal or a failure leaves it as it was.
        if (!portal_) {
            portal_ = std::make_unique<platform::PortalGrabber>();
        }
        if (portal_->Pending()) {
            return; // a second press while the portal works is ignored
        }
        portal_->Request(platform::VirtualDesktopRect(),
                         [this](platform::GrabOutcome outcome) { CaptureArrived(std::move(outcome)); });
        return;
    }
    // 2.
    if (state_.HasImage) {
        state_.CapturedImage.reset();
        state_.HasImage = false;
    }
    // 3.
    const QRect desktop = platform::VirtualDesktopRect();
    state_.ReferenceWidth = desktop.width() < 640 ? 640.0 : static_cast<double>(desktop.width());
    state_.ReferenceHeight = desktop.height() < 480 ? 480.0 : static_cast<double>(desktop.height());
    // 4-5. The whole virtual desktop from its own top-left corner, so monitors left of or
    // above the primary one are in the picture too. A refused grab is an error, never a
    // black picture.
    if (!grabber_) {
        grabber_ = platform::MakeScreenGrabber();
    }
    auto image = std::make_shared<Bitmap24>(Bitmap24::Uninitialized(desktop.width(), desktop.height()));
    grabber_->Grab(desktop.x(), desktop.y(), *image);
    state_.CapturedImage = std::move(image);
    // 6-7.
    PublishCapturedImage();
    state_.HasImage = true;
    // 8-9.
    show();
    RepaintPreview();
    // 10.
    if (state_.Settings.Imprime_Directement && Impression != nullptr) {
        Impression->click();
    }
}

void TImprime::CaptureArrived(platform::GrabOutcome outcome) {
    RunCommand([this, &outcome] {
        switch (outcome.kind) {
        case platform::GrabOutcome::Kind::Cancelled:
            return;
        case platform::GrabOutcome::Kind::Failed:
            throw platform::GrabError(outcome.error.toStdString());
        case platform::GrabOutcome::Kind::Picture:
            break;
        }
        // 2.
        if (state_.HasImage) {
            state_.CapturedImage.reset();
            state_.HasImage = false;
        }
        // 3. The picture is the whole desktop as the compositor sees it, in its own pixels.
        const double width = outcome.picture.Width();
        const double height = outcome.picture.Height();
        state_.ReferenceWidth = width < 640.0 ? 640.0 : width;
        state_.ReferenceHeight = height < 480.0 ? 480.0 : height;
        // 4-5.
        state_.CapturedImage = std::make_shared<Bitmap24>(std::move(outcome.picture));
        // 6-7.
        PublishCapturedImage();
        state_.HasImage = true;
        // 8-9.
        show();
        RepaintPreview();
        // 10.
        if (state_.Settings.Imprime_Directement && Impression != nullptr) {
            Impression->click();
        }
    });
}

void TImprime::PublishCapturedImage() {
    if (state_.CapturedImage) {
        platform::PublishImage(state_.CapturedImage);
    }
}

void TImprime::closeEvent(QCloseEvent* event) {
    if (FormClose()) {
        event->accept();
        // The program runs with quitOnLastWindowClosed off (a box closing over the hidden
        // window must not end it), so the close of the main window ends it explicitly.
        QCoreApplication::quit();
    } else {
        event->ignore();
    }
}

void TImprime::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
    if (NoTrayNotice != nullptr) {
        NoTrayNotice->move(4, height() - NoTrayNotice->height() - 4);
        NoTrayNotice->raise();
    }
}

void TImprime::showEvent(QShowEvent* event) {
    // Before the window is mapped: the window manager reads the taskbar hint at map time.
    platform::SkipTaskbar(*this, !NoNotificationArea);
    if (!shownOnce_) {
        shownOnce_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        // Once the start has gone on: a box during the creation would hold it.
        if (!settingsNotice_.isEmpty()) {
            QTimer::singleShot(0, this, [text = settingsNotice_] { platform::ShowMessage(text); });
        }
        QTimer::singleShot(kActivationGraceMs, this, [this] {
            if (!activatedOnce_) {
                activatedOnce_ = true;
                FormActivate();
            }
        });
    }
    QWidget::showEvent(event);
}

bool TImprime::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !activatedOnce_) {
        activatedOnce_ = true;
        FormActivate();
    }
    return QWidget::event(event);
}

} // namespace estampor
