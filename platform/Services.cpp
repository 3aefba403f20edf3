#include "platform/Services.h"

#include "export/SafeFile.h"
#include "platform/Desktop.h"
#include "platform/DesktopGrabberFactory.h"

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

std::optional<SaveDialogChoice> RunSaveDialog(QWidget* parent, const SaveDialogRequest& request) {
    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    dialog.selectNameFilter(request.filters.value(0));
    dialog.setDefaultSuffix(request.defaultSuffixes.value(0));
    // A name typed without a suffix takes the one of the filter shown.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &request](const QString& filter) {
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
    const qsizetype filter = request.filters.indexOf(dialog.selectedNameFilter());
    return SaveDialogChoice{files.first(), filter < 0 ? 0 : static_cast<int>(filter)};
}

} // namespace

Services SystemServices() {
    Services s;
    s.MakeDesktopGrabber = [] { return MakeDesktopGrabber(); };
    s.DesktopRect = [] { return VirtualDesktopRect(); };
    s.Clipboard.Clear = [] { ClearClipboard(); };
    s.Clipboard.Publish = [](std::shared_ptr<const Bitmap24> image) { PublishImage(std::move(image)); };
    s.Clipboard.Keep = [](const Bitmap24& image) { KeepPublishedImage(image); };
    s.Clipboard.Release = [] { ReleasePublishedImage(); };
    s.Clipboard.Warm = [] { WarmClipboard(); };
    s.MessageBoxes = [](const BoxRecord& record) { return ShowSystemBox(record); };
    s.SaveDialog = RunSaveDialog;
    s.Printers.Installed = [] { return QPrinterInfo::availablePrinterNames(); };
    s.Printers.Default = [] { return QPrinterInfo::defaultPrinterName(); };
    s.Printers.SetupDialog = [](QPrinter& printer, QWidget* parent) {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    s.Desktop.Folder = [] { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); };
    s.Desktop.DataFolders = [] {
        return QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    };
    s.Desktop.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.Session = SystemSession();
    s.WriteFile = [](const QString& path, const void* data, std::size_t size) {
        WriteFileAtomically(path, data, size);
    };
    s.Notify = [](QSystemTrayIcon& tray, const QString& title, const QString& text) {
        tray.showMessage(title, text, QSystemTrayIcon::Information, kNoticeMs);
    };
    return s;
}

} // namespace estampor::platform
