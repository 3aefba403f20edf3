#include "app/Uimprime.h"

#include "app/Widgets.h"
#include "platform/Desktop.h"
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
#include <stdexcept>
#include <utility>

namespace estampor {

namespace {
// The window manager gets this long to activate the start-up window before the show's timer
// is started anyway, so the start-up show always ends.
constexpr int kActivationGraceMs = 1000;
} // namespace

TImprime::TImprime(AppState& state, platform::Services services, QWidget* parent)
    : QWidget(parent), state_(state), services_(std::move(services)), boxes_(services_.MessageBoxes) {
    setWindowTitle(QStringLiteral("Estampor par Valmontin (V3.8 Multi-écrans)"));
    resize(520, 318);
    // Frame, colours and fonts come with the toolbar.
    BuildToolbar();
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(4000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Created disabled: the start-up show takes no input until Timer1Timer.
    setEnabled(false);
    // Every new picture (grab, crop, reduction) goes on the clipboard; the preview drops its
    // scaled copy of a picture that is gone.
    imageFollower_ = state_.Image.Follow([this](ImageStore::Change change) {
        if (change == ImageStore::Change::Replaced) {
            services_.Clipboard.Publish(*state_.Image.CapturedImage());
        }
        if (PaintBox1 != nullptr) {
            PaintBox1->DropScaledPicture();
        }
    });
}

TImprime::~TImprime() {
    state_.Image.Unfollow(imageFollower_);
}

void TImprime::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        boxes_.ErrorReport(QString::fromUtf8(e.what()));
    } catch (...) {
        boxes_.ErrorReport(QStringLiteral("Erreur inconnue"));
    }
}

void TImprime::FormCreate() {
    RunCommand([this] {
        services_.Clipboard.Clear();
        PaintBox1->MarkReady = false;
        LoadSettings();
        TrayIcon = new QSystemTrayIcon(platform::TrayPicture(), this);
        connect(TrayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { TrayIconMessage(reason); });
        TrayIcon->show();
        NoNotificationArea = !QSystemTrayIcon::isSystemTrayAvailable();
        if (NoNotificationArea) {
            // Said once, in the window itself: there is no icon to bring the window back.
            NoTrayNotice = new QLabel(
                QStringLiteral("Ce bureau n'a pas de zone de notification : la fenêtre reste ouverte."),
                this);
            NoTrayNotice->setAutoFillBackground(true);
            NoTrayNotice->adjustSize();
            NoTrayNotice->move(4, height() - NoTrayNotice->height() - 4);
            NoTrayNotice->show();
        }
        QCoreApplication::processEvents();
        state_.Image.Discard();
    });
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
        boxes_.ErrorReport(QString::fromUtf8(e.what()));
        return false;
    }
    settingsSaved_ = true;
    state_.Image.Discard();
    if (TrayIcon != nullptr) {
        TrayIcon->hide();
        delete TrayIcon;
        TrayIcon = nullptr;
    }
    return true;
}

void TImprime::SessionEnding() {
    if (settingsSaved_) {
        return;
    }
    try {
        SaveSettings();
        settingsSaved_ = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "estampor: %s\n", e.what());
    }
}

void TImprime::LoadSettings() {
    const LoadedSettings loaded = ReadSettings(SettingsFilePath());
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
    // A grab answered later (a screenshot portal's dialog) is asked for once.
    if (grabber_ && grabber_->Pending()) {
        return;
    }
    // 1. Bring the program to the front; a hidden window stays hidden.
    if (isVisible() && isEnabled()) {
        raise();
        activateWindow();
    }
    // 2.
    state_.Image.Discard();
    // 3. Recorded with the picture when it arrives.
    const QRect desktop = services_.DesktopRect();
    const ReferenceSize reference = ReferenceSize::OfDesktop(desktop.width(), desktop.height());
    // 4-5. The whole virtual desktop; the picture or the error comes on the GUI thread, now or
    // later.
    if (!grabber_) {
        grabber_ = services_.MakeGrabber();
    }
    grabber_->Request(desktop, [this, reference](platform::GrabOutcome outcome) {
        RunCommand([&] { GrabArrived(std::move(outcome), reference); });
    });
}

void TImprime::GrabArrived(platform::GrabOutcome outcome, ReferenceSize reference) {
    switch (outcome.kind) {
    case platform::GrabOutcome::Kind::Cancelled:
        return;
    case platform::GrabOutcome::Kind::Failed:
        // Never a black picture passed off as a grab: the reason is shown, no image is kept.
        throw std::runtime_error(outcome.error.toStdString());
    case platform::GrabOutcome::Kind::Picture:
        break;
    }
    // 6-7. Stored, which publishes it on the clipboard and sets HasImage.
    state_.Image.Replace(std::make_shared<Bitmap24>(std::move(outcome.picture)), reference);
    // 8-9.
    show();
    RepaintPreview();
    // 10.
    if (state_.Settings.Imprime_Directement && Impression != nullptr) {
        Impression->click();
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
