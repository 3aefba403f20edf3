#pragma once
// The main window TImprime: the toolbar, the preview and every command of the program.
// Handlers are grouped in files by subsystem (Uimprime_*.cpp); each reads like the steps
// of its command and leaves computations to the Qt-free libraries.

#include "image/Bitmap24.h"
#include "settings/Settings.h"

#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QPainter;
class QPrinter;
class QTimer;
class QToolButton;

namespace estampor {

namespace platform {
class Grabber;
struct GrabOutcome;
class ScreenGrabber;
} // namespace platform

class GradientPanel;
class PreviewBox;

// The application-wide state that the commands share. One instance, owned by main().
struct AppState {
    SettingsRecord Settings;
    // The current picture; shared so that a command that let events run (a question box,
    // the busy cursor) can check it still holds the image it started with.
    std::shared_ptr<Bitmap24> CapturedImage;
    bool HasImage = false;
    double ReferenceWidth = 640.0;
    double ReferenceHeight = 480.0;
};

class TImprime : public QWidget {
    Q_OBJECT
  public:
    explicit TImprime(AppState& state, QWidget* parent = nullptr);
    ~TImprime() override;

    AppState& State() { return state_; }

    // --- start-up, tray, close (Uimprime.cpp) ---
    void FormCreate();
    void FormActivate();
    void Timer1Timer();
    void TrayIconMessage(QSystemTrayIcon::ActivationReason reason);
    // Runs the orderly end; returns false when the close must be abandoned (settings not written).
    bool FormClose();
    void LoadSettings();
    void SaveSettings(); // throws std::runtime_error("Impossible d'écrire dans ...")
    void ApplyStayOnTop();
    void CaptureDesktop();
    // The picture of a grab that answers later (the screenshot portal of a Wayland session).
    void CaptureArrived(platform::GrabOutcome outcome);
    // Readies the grab, the clipboard and the preview's scaling before the first press.
    void WarmUp();
    // Publishes the current image on the clipboard (grab, crop, reductions).
    void PublishCapturedImage();
    // The desktop session ends (logout, termination signal, lost display): the settings are
    // written as at a close, tried once; a failure goes to stderr since no box can be answered
    // any more. Returns whether the settings are saved.
    bool SessionEnding();

    // True when the desktop has no notification area: the start-up show leaves the window
    // visible and the hide command minimises it instead, so the program stays reachable.
    bool NoNotificationArea = false;
    QLabel* NoTrayNotice = nullptr;

    // --- window commands (Uimprime_window.cpp) ---
    void FormResize();
    void ReduitClick();
    void AgrandirClick();
    void QuitteClick();

    // --- preview and marking (Uimprime_preview.cpp) ---
    void PaintBox1Paint(QPainter& canvas);
    void PaintBox1MouseDown(int x, int y);
    void PaintBox1MouseMove(int x, int y);
    void PaintBox1MouseUp(int x, int y);
    enum class PenMode { NotXor, Copy };
    void DrawMarkRectangle(QPoint start, QPoint end, PenMode mode);
    void ALEchelleClick();
    void PleinePageClick();
    // Synchronous repaint: when it returns the preview was painted and MarkReady is false.
    void RepaintPreview();

    // --- image edits (Uimprime_edits.cpp) ---
    void CropClick();
    void NegativationClick();
    void NOIRETBLANCClick();
    void SoixantequinzepourcentClick();
    void soixantesixpourcentClick();
    void CinquantePourCentClick();

    // --- print job (Uimprime_print.cpp) ---
    void ImpressionClick();
    void SetupimprimanteClick();
    void SelectRememberedPrinter();
    QPrinter& Printer();

    // --- JPEG export, launcher, help (Uimprime_export.cpp) ---
    void EnregistrerSousClick();
    void Produit_RaccourciClick();
    void AideEstamporClick();

    // --- dialogs (Uimprime_config.cpp) ---
    void B_ConfigurationClick();
    void PersonnelClick();

    // Runs a command handler under the general error report: an escaping exception is shown
    // in a message box and the program goes on.
    void RunCommand(const std::function<void()>& command);

    // Preview geometry and mark (public: the edits and the tests read them).
    double PreviewScale = 1.0;
    std::int32_t PreviewOffsetX = 0;
    std::int32_t PreviewOffsetY = 0;
    QPoint MarkStart;
    QPoint MarkEnd;
    bool Marking = false;
    bool MarkReady = false;

    // Controls, French names kept.
    GradientPanel* barre1 = nullptr;
    GradientPanel* LMDPanelFill2 = nullptr;
    PreviewBox* PaintBox1 = nullptr;
    QToolButton* Setupimprimante = nullptr;
    QToolButton* Negativation = nullptr;
    QToolButton* NOIRETBLANC = nullptr;
    QToolButton* Impression = nullptr;
    QToolButton* EnregistrerSous = nullptr;
    QToolButton* Produit_Raccourci = nullptr;
    QToolButton* AideEstampor = nullptr;
    QToolButton* Portrait = nullptr;
    QToolButton* Paysage = nullptr;
    QToolButton* Crop = nullptr;
    QToolButton* Personnel = nullptr;
    QToolButton* PleinePage = nullptr;
    QToolButton* ALEchelle = nullptr;
    QToolButton* Soixantequinzepourcent = nullptr;
    QToolButton* soixantesixpourcent = nullptr;
    QToolButton* CinquantePourCent = nullptr;
    QToolButton* Reduit = nullptr;
    QToolButton* Agrandir = nullptr;
    QToolButton* Quitte = nullptr;
    QToolButton* B_Configuration = nullptr;
    QButtonGroup* OrientationGroup = nullptr;
    QButtonGroup* ScaleGroup = nullptr;
    QTimer* Timer1 = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    // The save dialog's initial folder; it lives as long as the window, as the dialog would.
    QString SaveDialog1InitialDir;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void BuildToolbar(); // Uimprime_toolbar.cpp

    AppState& state_;
    bool activatedOnce_ = false;
    bool shownOnce_ = false;
    bool settingsSaved_ = false;
    bool endingSaveFailed_ = false;
    // Orientation read from the file, kept for the save while the Paysage button is absent.
    bool paysageLoaded_ = true;
    // Said once the window is first shown: the settings file cannot be kept.
    QString settingsNotice_;
    std::unique_ptr<platform::ScreenGrabber> grabber_;
    // On a Wayland session; destroyed at close, so that a late answer reaches nobody.
    std::unique_ptr<platform::Grabber> portal_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace estampor
