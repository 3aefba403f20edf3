#pragma once
// Every system service the program uses, gathered in one record: main() fills it with the real
// services (SystemServices), tests with fakes. Nothing else reaches the system behind it, so no
// process-wide switch is needed to run a command without a person or a printer.

#include "image/Bitmap24.h"
#include "platform/CupsJob.h"
#include "platform/DesktopGrabber.h"
#include "platform/LocalSession.h"
#include "platform/Messages.h"
#include "platform/PagePainter.h"
#include "print/PrintLayout.h"
#include "print/PrintRequest.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QSystemTrayIcon;
class QUrl;
class QWidget;

namespace estampor::platform {

// The save dialog as the save command configures it before each showing.
struct SaveDialogRequest {
    QString title;               // "Enregistre l'image sous..."
    QStringList filters;         // offered in this order, the first one selected
    QStringList defaultSuffixes; // one per filter, added to a name typed without one
    QString initialFolder;       // empty: the dialog opens where the system decides
    QString proposedName;        // "im" + stem + ".jpg"
};

// What the user confirmed: the path, and the filter shown when they did (an index in filters).
struct SaveDialogChoice {
    QString path;
    int filter = 0;
};

struct ClipboardService {
    std::function<void()> Clear;
    // Puts the picture on the clipboard. It is shared, not copied: Keep must be called before
    // the picture changes in place or is dropped, so that others still paste it as published.
    std::function<void(std::shared_ptr<const Bitmap24>)> Publish;
    std::function<void(const Bitmap24&)> Keep;
    // The program has dropped the picture it published: the clipboard lets go of it too.
    std::function<void()> Release;
    // Readies what the first publication needs, without touching the clipboard.
    std::function<void()> Warm;
};

struct PrinterService {
    // Installed printers in the system's order, and the system's default one (may be empty).
    std::function<QStringList()> Installed;
    std::function<QString()> Default;
    // The system's print-setup dialog on `printer`; true when the user accepted it.
    std::function<bool(QPrinter& printer, QWidget* parent)> SetupDialog;
};

// How a job reaches the scheduler: the time it may take, and an observer of the job once the
// scheduler holds the whole document (the tests act on the job there).
struct JobSubmission {
    std::chrono::milliseconds limit = kCupsTimeLimit;
    std::function<void(int jobId)> sent;
    // Runs once the print service answered a command's first question, before the printer is
    // asked about (the tests act on the service there).
    std::function<void()> serviceAnswered;
};

// The print service and the printer objects it hands out. Whatever may wait on the scheduler
// waits at most `limit`, off the GUI thread, and throws std::runtime_error with the words to show.
struct PrintService {
    // Whether the print service answers within `limit`.
    std::function<bool(std::chrono::milliseconds limit)> Answers;
    // Throws when the print service does not answer within `limit`; `queue` (may be empty) is the
    // printer the page was meant for.
    std::function<void(const QString& queue, std::chrono::milliseconds limit)> Require;
    // A printer object on the system's default printer (one writing a file without a name when
    // none is installed).
    std::function<std::unique_ptr<QPrinter>(std::chrono::milliseconds limit)> MakeDefault;
    // Makes `printer` (made when null) fit for a job on a queue: on the default printer when it
    // names none, and with `mustBeListed` on an installed one; the lists come from `printers`.
    std::function<void(std::unique_ptr<QPrinter>& printer, const PrinterService& printers, bool mustBeListed,
                       std::chrono::milliseconds limit)>
        Prepare;
    // The answer of a look-up started earlier: a printer object, or null when the printer is not
    // installed. Throws when the print service did not answer (the next call asks again).
    using TakePrinter = std::function<std::unique_ptr<QPrinter>(std::chrono::milliseconds limit)>;
    // Starts looking for the printer remembered as `name` (letters compared without regard to
    // case) and returns at once.
    std::function<TakePrinter(const QString& name, const PrinterService& printers)> LookUp;
    // Runs the whole job on a printer made ready by Prepare; the layout it used. The job counts
    // as sent only once the scheduler took it.
    std::function<PrintLayout(QPrinter& printer, const PrintRequest& request,
                              const JobSubmission& submission)>
        Run;
    // The page `printer` prints now, its orientation set to `landscape` first.
    std::function<PageDescription(QPrinter& printer, bool landscape)> Describe;
};

struct DesktopService {
    // The user's desktop folder; empty when the system names none.
    std::function<QString()> Folder;
    // The system's shared data folders, most important first (where an installed icon lies).
    std::function<QStringList()> DataFolders;
    // Opens an address in the user's browser; false when nothing could open it.
    std::function<bool(const QUrl&)> OpenUrl;
    // Where the system installs the program; a launcher made from a build folder points at the
    // first of them that exists.
    std::function<QStringList()> InstalledPrograms;
    // Writes the program's launcher into `folder` (throws std::runtime_error when it cannot).
    std::function<void(const QString& folder, const QString& program, const QString& icon)> WriteLauncher;
};

// The file that keeps the settings between runs.
struct SettingsFileService {
    // Where it lives (shown to the user when it cannot be kept).
    std::function<QString()> Path;
    // Every value of the file at `path`, the defaults for what it lacks.
    std::function<LoadedSettings(const QString& path)> Read;
    // Replaces the file at `path` (throws std::runtime_error with the message to show).
    std::function<void(const QString& path, const SettingsRecord& record, bool landscape)> Write;
};

struct Services {
    // The grabber of the display the program runs on, and that display's virtual desktop.
    std::function<std::unique_ptr<DesktopGrabber>()> MakeDesktopGrabber;
    std::function<QRect()> DesktopRect;
    ClipboardService Clipboard;
    ShowBox MessageBoxes;
    // The chosen path and filter, or nothing when the user cancelled.
    std::function<std::optional<SaveDialogChoice>(QWidget* parent, const SaveDialogRequest&)> SaveDialog;
    PrinterService Printers;
    PrintService Print;
    DesktopService Desktop;
    LocalSession Session;
    // Writes a whole file safely (throws std::runtime_error with the message to show).
    std::function<void(const QString& path, const void* data, std::size_t size)> WriteFile;
    // A short information notice from the tray icon, gone by itself after a few seconds.
    std::function<void(QSystemTrayIcon& tray, const QString& title, const QString& text)> Notify;
    // Whether the desktop has a notification area that shows the tray icon.
    std::function<bool()> TrayAvailable;
    // Asks the window manager to leave `window` off the taskbar and the pager, or to put it back.
    std::function<void(QWidget& window, bool skip)> SkipTaskbar;
    // The picture as a PNG file at zlib's compression `level` (0 to 9).
    std::function<QByteArray(const Bitmap24& picture, int level)> EncodePng;
    SettingsFileService SettingsFile;
};

// The real services; needs the QApplication.
Services SystemServices();
// The real print service alone, for a test that fakes the rest.
PrintService SystemPrintService();

} // namespace estampor::platform
