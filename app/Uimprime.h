#pragma once
// The main window TImprime: the toolbar, the preview and every command of the program.
// Handlers are grouped in files by subsystem (Uimprime_*.cpp); each reads like the steps
// of its command and leaves computations to the Qt-free libraries.

#include "app/Widgets.h"
#include "image/Bitmap24.h"
#include "image/ImageStore.h"
#include "platform/Grabber.h"
#include "platform/Messages.h"
#include "platform/PrintJob.h"
#include "platform/Services.h"
#include "print/PrintRequest.h"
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

// The application-wide state that the commands share. One instance, owned by main().
struct AppState {
    SettingsRecord Settings;
    // CapturedImage, HasImage and the reference size.
    ImageStore Image;
};

class TImprime : public QWidget {
    Q_OBJECT
  public:
    // `services`: every system service the commands use (platform::SystemServices() in the
    // program, fakes in tests).
    TImprime(AppState& state, platform::Services services, QWidget* parent = nullptr);
    ~TImprime() override;

    AppState& State() { return state_; }
    const platform::Services& Services() const { return services_; }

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
    // Steps 1 to 5: the grab is asked for; the rest runs in GrabArrived when the picture comes.
    void CaptureDesktop();
    // Steps 6 to 10, when the grabber answers: the picture replaces the old one; a cancelled
    // or failed grab leaves the old one as it was.
    void GrabArrived(platform::GrabOutcome outcome);
    // Readies the grab, the clipboard and the preview's scaling before the first press.
    void WarmUp();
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

    // --- preview and marking (Uimprime_preview.cpp): PaintBox1 holds the drawing, its
    // geometry and the mark; these are the window's entries to it ---
    PreviewBox::Content PreviewContent() const;
    void PaintBox1Paint(QPainter& canvas);
    void PaintBox1MouseDown(int x, int y);
    void PaintBox1MouseMove(int x, int y);
    void PaintBox1MouseUp(int x, int y);
    using PenMode = PreviewBox::PenMode;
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
    // One edit back (Ctrl+Z) or forward again (Ctrl+Shift+Z, Ctrl+Y); a new grab starts afresh.
    void AnnulerClick();
    void RetablirClick();
    void AddUndoShortcuts();

    // --- print job (Uimprime_print.cpp) ---
    void ImpressionClick();
    // The job the window would print now with `image`: its scale mode, orientation and settings.
    PrintRequest PrintRequestFor(std::shared_ptr<const Bitmap24> image, std::string footerText = {}) const;
    void SetupimprimanteClick();
    void SelectRememberedPrinter();
    QPrinter& Printer();
    // True when the setup dialog chose to print into a file rather than on a queue.
    bool PrintsToFile() const;
    // The print service's time limit, and an observer of each job it takes (tests).
    platform::JobSubmission PrintSubmission;

    // --- JPEG export, launcher, help (Uimprime_export.cpp) ---
    void EnregistrerSousClick();
    void Produit_RaccourciClick();
    void AideEstamporClick();

    // --- dialogs (Uimprime_config.cpp) ---
    void B_ConfigurationClick();
    void PersonnelClick();

    // --- keyboard and screen readers (Uimprime_keyboard.cpp) ---
    // Puts the picture as it now is on the clipboard (the edits in place leave the one published).
    void CopyPicture();
    // Hides the window where a notification area can bring it back; otherwise does nothing.
    void HideFromKeyboard();
    // Tells what the tray icon's presses do in its tooltip and names the no-tray notice.
    void DescribeTrayAndNotice(bool trayMenu);

    // Runs a command handler under the general error report: an escaping exception is shown
    // in a message box and the program goes on.
    void RunCommand(const std::function<void()>& command);

    // Controls, French names kept.
    FillPanel* barre1 = nullptr;
    FillPanel* LMDPanelFill2 = nullptr;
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

  signals:
    // A grab asked for by CaptureDesktop has answered (picture, cancel or failure), after its
    // steps have run.
    void GrabAnswered();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void BuildToolbar();  // Uimprime_toolbar.cpp
    void BuildKeyboard(); // Uimprime_keyboard.cpp

    AppState& state_;
    platform::Services services_;
    platform::Boxes boxes_;
    int imageFollower_ = -1;
    bool activatedOnce_ = false;
    bool shownOnce_ = false;
    bool settingsSaved_ = false;
    bool endingSaveFailed_ = false;
    // Orientation read from the file, kept for the save while the Paysage button is absent.
    bool paysageLoaded_ = true;
    // Said once the window is first shown: the settings file cannot be kept.
    QString settingsNotice_;
    // Destroyed at close, so that a late answer (a portal) reaches nobody.
    std::unique_ptr<platform::Grabber> grabber_;
    std::unique_ptr<QPrinter> printer_;
    // The remembered printer is still to be chosen: the print service did not answer at start.
    bool rememberedPrinterPending_ = false;
};

// Places the toolbar panels and the preview in the window's current client area.
void LayoutMainWindow(TImprime& window);

} // namespace estampor
