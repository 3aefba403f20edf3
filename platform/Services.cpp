/*
 * Binds the program's service record to the real system: Qt's dialogs, printer lists and tray, the
 * platform code of this namespace, and the file and settings writers. SystemServices builds the
 * record and takes its print part from SystemPrintService, which can also be used alone. Nearly
 * all the entries are thin lambdas that forward their arguments, so errors thrown below them reach
 * the caller unchanged. State outlives a call in two places, both held by shared pointers inside
 * the closures: the clipboard, and a printer look-up in progress.
 */
#include "platform/Services.h"

#include "export/DesktopLauncher.h"
#include "export/SafeFile.h"
#include "platform/DesktopGrabberFactory.h"
#include "platform/DesktopRect.h"
#include "platform/PictureEncoding.h"
#include "platform/PrintJob.h"
#include "platform/PrintSystem.h"
#include "platform/SystemClipboard.h"
#include "platform/TaskbarHint.h"
#include "settings/SettingsStore.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QUrl>

namespace estampor::platform {

namespace {

// Long enough to read a short line, short enough not to linger over the desktop.
constexpr int kNoticeMs = 4000;

// Blocks in the dialog's own event loop until the user decides. Cancelling and confirming without
// a usable path give the same empty result, so the caller has one case to handle.
std::optional<SaveDialogChoice> RunSaveDialog(QWidget* parent, const SaveDialogRequest& request) {
    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    dialog.selectNameFilter(request.filters.value(0));
    // Set by hand for the first filter, because the connection below only follows later changes.
    // With an empty list, value(0) gives an empty string instead of failing.
    dialog.setDefaultSuffix(request.defaultSuffixes.value(0));
    // A name typed without a suffix takes the one of the filter shown.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &request](const QString& filter) {
                         // Filters and suffixes are matched by position, so both lists must keep
                         // the same order. A filter not found in the list leaves the previous
                         // suffix in place.
                         const qsizetype index = request.filters.indexOf(filter);
                         if (index >= 0) {
                             dialog.setDefaultSuffix(request.defaultSuffixes.value(index));
                         }
                     });
    // The command asks its own question about an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setSizeGripEnabled(true);
    if (!request.initialFolder.isEmpty()) {
        dialog.setDirectory(request.initialFolder);
    }
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) {
        return std::nullopt;
    }
    // The index refers to request.filters: with three filters and the second one shown, the result
    // is 1. A filter that is not found gives -1, which becomes 0, so the caller always gets the
    // first filter as a fallback.
    const qsizetype filter = request.filters.indexOf(dialog.selectedNameFilter());
    return SaveDialogChoice{files.first(), filter < 0 ? 0 : static_cast<int>(filter)};
}

} // namespace

PrintService SystemPrintService() {
    PrintService p;
    p.Answers = [](std::chrono::milliseconds limit) {
        // Any verdict other than Accepted counts as no answer.
        return ProbeScheduler(limit).verdict == CupsVerdict::Accepted;
    };
    p.Require = RequirePrintService;
    p.MakeDefault = [](std::chrono::milliseconds limit) { return MakePrinter(QString(), limit); };
    p.Prepare = PreparePrinter;
    p.LookUp = [](const QString& name, const PrinterService& printers) -> PrintService::TakePrinter {
        // The taker may be copied: the look-up lives as long as its last copy.
        auto lookUp = std::make_shared<RememberedPrinter>(name, printers);
        // Copies of the taker share one look-up, so a Take through one copy changes what the
        // others find.
        return [lookUp](std::chrono::milliseconds limit) { return lookUp->Take(limit); };
    };
    p.Run = RunPrintJob;
    p.Describe = DescribePage;
    return p;
}

// Copies of the record share the one clipboard made here, which lives until the last closure
// holding it is gone.
Services SystemServices() {
    Services s;
    s.MakeDesktopGrabber = [] { return MakeDesktopGrabber(); };
    s.DesktopRect = [] { return DesktopRect(); };
    // One clipboard for the program: it remembers the picture it last published.
    auto clipboard = std::make_shared<SystemClipboard>();
    s.Clipboard.Clear = [clipboard] { clipboard->Clear(); };
    s.Clipboard.Publish = [clipboard](std::shared_ptr<const Bitmap24> image) {
        clipboard->Publish(std::move(image));
    };
    s.Clipboard.Keep = [clipboard](const Bitmap24& image) { clipboard->Keep(image); };
    s.Clipboard.Release = [clipboard] { clipboard->Release(); };
    s.Clipboard.Warm = [] { SystemClipboard::Warm(); };
    s.MessageBoxes = [](const BoxRecord& record) { return ShowSystemBox(record); };
    s.SaveDialog = RunSaveDialog;
    // This query and the next run on the calling thread and may wait on the scheduler, so GUI code
    // should ask them through AskPrintSystem.
    s.Printers.Installed = [] { return QPrinterInfo::availablePrinterNames(); };
    s.Printers.Default = [] { return QPrinterInfo::defaultPrinterName(); };
    s.Printers.SetupDialog = [](QPrinter& printer, QWidget* parent) {
        // The dialog works on the caller's printer itself, so accepted choices are already in it
        // when this returns.
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    s.Print = SystemPrintService();
    s.Desktop.Folder = [] { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); };
    s.Desktop.DataFolders = [] {
        return QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    };
    s.Desktop.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.Desktop.InstalledPrograms = [] { return InstalledProgramPaths(); };
    s.Desktop.WriteLauncher = [](const QString& folder, const QString& program, const QString& icon) {
        WriteDesktopLauncher(folder, program, icon);
    };
    s.Session = SystemSession();
    s.WriteFile = [](const QString& path, const void* data, std::size_t size) {
        WriteFileAtomically(path, data, size);
    };
    s.Notify = [](QSystemTrayIcon& tray, const QString& title, const QString& text) {
        tray.showMessage(title, text, QSystemTrayIcon::Information, kNoticeMs);
    };
    s.TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    s.SkipTaskbar = [](QWidget& window, bool skip) { SkipTaskbar(window, skip); };
    s.EncodePng = [](const Bitmap24& picture, int level) { return EncodePng(picture, level); };
    s.SettingsFile.Path = [] { return SettingsFilePath(); };
    s.SettingsFile.Read = [](const QString& path) { return ReadSettings(path); };
    s.SettingsFile.Write = [](const QString& path, const SettingsRecord& record, bool landscape) {
        WriteSettings(path, record, landscape);
    };
    return s;
}

} // namespace estampor::platform
