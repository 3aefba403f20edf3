#pragma once
// The main window: the toolbar, the preview and every command of the program.
// Handlers are grouped in files by subsystem (MainWindow*.cpp); each reads like the steps
// of its command and leaves computations to the Qt-free libraries.

#include "app/Widgets.h"
#include "image/Bitmap24.h"
#include "image/ImageStore.h"
#include "platform/DesktopGrabber.h"
#include "platform/Messages.h"
#include "platform/PagePainter.h"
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
class QRectF;
class QTimer;
class QToolButton;

namespace estampor {

class ShownSize;

// The application-wide state that the commands share. One instance, owned by main().
struct AppState {
    SettingsRecord Settings;
    // CapturedImage, HasImage and the reference size.
    ImageStore Image;
};

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // `services`: every system service the commands use (platform::SystemServices() in the
    // program, fakes in tests).
    MainWindow(AppState& state, platform::Services services, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppState& State() { return state_; }
    const platform::Services& Services() const { return services_; }

    // --- start-up, tray, close (MainWindow.cpp) ---
    void Initialise();
    // Part of Initialise: puts the icon in the notification area, once; where the services say
    // the desktop has none, the notice at the window's foot offers the grab instead.
    void ShowTrayIcon();
    void Activated();
    void StartupShowEnded();
    void TrayIconMessage(QSystemTrayIcon::ActivationReason reason);
    // Runs the orderly end; returns false when the close must be abandoned (settings not written).
    bool OrderlyClose();
    void LoadSettings();
    void SaveSettings(); // throws std::runtime_error("Impossible d'écrire dans ...")
    void ApplyStayOnTop();
    // The grab is asked for; the rest runs in GrabArrived when the picture comes
    // (MainWindowGrab.cpp).
    void CaptureDesktop();
    // When the grabber answers: the picture replaces the old one; a cancelled
    // or failed grab leaves the old one as it was.
    void GrabArrived(platform::GrabOutcome outcome);
    // Readies the grab, the clipboard and the preview's scaling before the first press.
    void WarmUp();
    // The desktop session ends (logout, termination signal, lost display): the settings are
    // written as at a close, tried once; a failure goes to stderr since no box can be answered
    // any more. Returns whether the settings are saved.
    bool SessionEnding();

    // Where the desktop has no notification area, the start-up show leaves the window visible
    // and the hide command minimises it instead, so the program stays reachable. Decided by
    // ShowTrayIcon from the services' TrayAvailable.
    bool HasNotificationArea() const { return !noNotificationArea_; }
    // The icon in the notification area, made by ShowTrayIcon; null before it and after the close.
    QSystemTrayIcon* Tray() const { return tray_; }
    // The notice at the window's foot where there is no notification area; null elsewhere.
    QLabel* NoTrayNotice() const { return noTrayNotice_; }
    // The height the window manager really gave the window, which the contents are laid out in.
    int ShownHeight() const;
    // The preview of the picture, between the toolbar and the foot.
    PreviewBox* Preview() const { return previewArea_; }

    // --- the grab from the program's other entries (MainWindowGrab.cpp): the tray's menu, the
    // notice's command and the requests of later starts; the tray's right press goes through
    // TrayIconMessage ---
    // The grab a later start asks for (--capture): as a right press where the tray can bring the
    // window back; where there is no tray the window is always visible, so it steps aside first.
    void StartRequestedGrab();

    // --- window commands (MainWindowFrame.cpp) ---
    void LayOutContents();
    // Places the toolbar panels and the preview in the window's current client area, as shown.
    void PlaceToolbarAndPreview();
    void HideCommand();
    void EnlargeCommand();
    void CloseCommand();

    // --- preview and marking (MainWindowPreview.cpp): the preview holds the drawing, its
    // geometry and the mark; these are the window's entries to it ---
    PreviewBox::Content PreviewContent() const;
    void PaintPreview(QPainter& canvas);
    void PreviewMouseDown(int x, int y);
    void PreviewMouseMove(int x, int y);
    void PreviewMouseUp(int x, int y);
    using PenMode = PreviewBox::PenMode;
    void DrawMarkRectangle(QPoint start, QPoint end, PenMode mode);
    void ToScaleCommand();
    void FullPageCommand();
    // Synchronous repaint: when it returns the preview was painted and MarkReady is false.
    void RepaintPreview();

    // --- image edits (MainWindowEdits.cpp) ---
    void CropCommand();
    void NegativeCommand();
    void GreyCommand();
    void Reduce75Command();
    void Reduce66Command();
    void Reduce50Command();
    // One edit back (Ctrl+Z) or forward again (Ctrl+Shift+Z, Ctrl+Y); a new grab starts afresh.
    void UndoCommand();
    void RedoCommand();
    void AddUndoShortcuts();

    // --- print job (MainWindowPrint.cpp) ---
    void PrintCommand();
    // The job the window would print now with `image`: its scale mode, orientation and settings.
    PrintRequest PrintRequestFor(std::shared_ptr<const Bitmap24> image, std::string footerText = {}) const;
    void PrinterSetupCommand();
    void SelectRememberedPrinter();
    // The printer object, made on first use (the remembered printer once its look-up answered, or
    // the default one); throws when the print service does not answer in time.
    QPrinter& Printer();
    // True when the setup dialog chose to print into a file rather than on a queue.
    bool PrintsToFile() const;
    // The print service's time limit, and an observer of each job it takes (tests).
    platform::JobSubmission PrintSubmission;

    // --- print preview and the configuration's layout picture (MainWindowPrintPreview.cpp) ---
    // Shows the page the next print would put on paper; from it the user prints or goes back.
    void PrintPreviewCommand();
    // The page of the next print on the current printer, in `landscape` or portrait. Every query
    // of the printer for a picture of the page goes through here: the print service is asked
    // first, with a time limit, so that a hung one is reported instead of freezing the window.
    platform::PageDescription NextPrintPage(bool landscape);
    // The same page for the configuration dialog, or a stand-in A4 page when the printer cannot
    // be asked now (no print service, no printer): the dialog opens anyway.
    platform::PageDescription PageForLayoutPicture(bool landscape);
    // Paints the sheet of the next print for the settings the configuration dialog shows, with
    // the current picture (a grey stand-in without one); the page is asked once, here.
    using LayoutPainter = std::function<void(QPainter&, const QRectF&, const SettingsRecord&)>;
    LayoutPainter LayoutPainterForDialog();

    // --- JPEG export, launcher, help (MainWindowExport.cpp) ---
    void SaveCommand();
    void DesktopShortcutCommand();
    void HelpCommand();

    // --- dialogs (MainWindowDialogs.cpp) ---
    void ConfigurationCommand();
    void CustomSizeCommand();

    // --- keyboard and screen readers (MainWindowKeyboard.cpp) ---
    // Puts the picture as it now is on the clipboard (the edits in place leave the one published).
    void CopyPicture();
    // Hides the window where a notification area can bring it back; otherwise does nothing.
    void HideFromKeyboard();
    // Tells what the tray icon's presses do in its tooltip and names the no-tray notice.
    void DescribeTrayAndNotice(bool trayMenu);

    // Runs a command handler under the general error report: an escaping exception is shown
    // in a message box and the program goes on.
    void RunCommand(const std::function<void()>& command);

  signals:
    // The start-up show has ended (its timer ran out): requests that waited for it may run.
    void StartupShowOver();
    // A grab asked for by CaptureDesktop has answered (picture, cancel or failure), after its
    // steps have run.
    void GrabAnswered();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void BuildToolbar();  // MainWindowToolbar.cpp
    void BuildKeyboard(); // MainWindowKeyboard.cpp
    // The window's title, which the preview's instruction text repeats: the program's name,
    // then the file-name stem of the last save.
    void ShowCaption(const QString& caption);
    // TrayMenu.cpp. On a status-notifier host, gives the tray icon its menu ("Capturer
    // l'écran", "Annuler la modification", "Rétablir la modification", "Afficher / Masquer",
    // "Configuration…", "Quitter"). On an XEmbed tray the icon keeps no menu, so a right press
    // grabs at once and a left press toggles, as always. Returns whether a menu was set.
    bool AttachTrayMenu();
    // Adds the command "Capturer l'écran" to the notice and keeps the notice as wide as the
    // window; the grab it starts keeps the window out of the picture.
    void AddGrabToNotice();
    // The print preview from the tray menu, over the window (shown for it when hidden).
    void ShowPrintPreviewOverWindow();

    // Grabs as a right press on the tray icon does (a visible window is part of the picture).
    void StartGrab();
    // Grabs without the window in the picture: a visible window is hidden first, the grab waits
    // until the display no longer shows it, and the window comes back with the picture (or as it
    // was, when the grab fails).
    void StartGrabWithoutWindow();
    // The strip at the window's foot that the preview leaves free: the no-tray notice and its
    // margins, or nothing.
    int NoticeFootHeight() const;
    // Puts the no-tray notice at the foot of the window as shown.
    void PlaceNotice();

    AppState& state_;
    platform::Services services_;
    QString caption_;

    // Controls, made by BuildToolbar. Each one's object name is its role (PrinterSetupButton,
    // ToolbarPanel, PreviewArea…): that is how tests and accessibility tools find them.
    FillPanel* toolbarPanel_ = nullptr;
    FillPanel* windowButtonsPanel_ = nullptr;
    PreviewBox* previewArea_ = nullptr;
    QToolButton* printerSetupButton_ = nullptr;
    QToolButton* negativeButton_ = nullptr;
    QToolButton* greyButton_ = nullptr;
    QToolButton* printButton_ = nullptr;
    QToolButton* printPreviewButton_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    QToolButton* desktopShortcutButton_ = nullptr;
    QToolButton* helpButton_ = nullptr;
    QToolButton* portraitButton_ = nullptr;
    QToolButton* landscapeButton_ = nullptr;
    QToolButton* cropButton_ = nullptr;
    QToolButton* customSizeButton_ = nullptr;
    QToolButton* fullPageButton_ = nullptr;
    QToolButton* toScaleButton_ = nullptr;
    QToolButton* reduce75Button_ = nullptr;
    QToolButton* reduce66Button_ = nullptr;
    QToolButton* reduce50Button_ = nullptr;
    QToolButton* hideButton_ = nullptr;
    QToolButton* enlargeButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QToolButton* configurationButton_ = nullptr;
    QButtonGroup* orientationGroup_ = nullptr;
    QButtonGroup* scaleGroup_ = nullptr;
    // Object name "StartupShowTimer".
    QTimer* startupShowTimer_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool noNotificationArea_ = false;
    ShownSize* shown_ = nullptr;
    // The save dialog's initial folder; it lives as long as the window, as the dialog would.
    QString saveDialogInitialDir_;
    // Set while the window waits to leave the screen for a grab, so that a second request does
    // not start a second wait.
    bool waitingToLeaveScreen_ = false;
    QLabel* noTrayNotice_ = nullptr;
    platform::Boxes boxes_;
    int imageFollower_ = -1;
    bool activatedOnce_ = false;
    bool shownOnce_ = false;
    bool settingsSaved_ = false;
    bool endingSaveFailed_ = false;
    // Orientation read from the file, kept for the save while the landscape button is absent.
    bool landscapeLoaded_ = true;
    // Said once the window is first shown: the settings file cannot be kept.
    QString settingsNotice_;
    // Destroyed at close, so that a late answer (a portal) reaches nobody.
    std::unique_ptr<platform::DesktopGrabber> grabber_;
    std::unique_ptr<QPrinter> printer_;
    // The look-up of the remembered printer, started at start-up, taken by the first use of the
    // printer.
    platform::PrintService::TakePrinter remembered_;
    void TakeRememberedPrinter();
    // Asks the print service, then readies the printer for a job or the setup dialog.
    void ReadyPrinter(bool mustBeListed);
};

} // namespace estampor
