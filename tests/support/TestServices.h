#pragma once
// Services for window tests. QuietServices does nothing at all, so that a test states each
// service it fakes or takes from the system; ServicesWithBoxes is the system's own with the
// message boxes answered by the test instead of a person.

#include "platform/PrintSystem.h"
#include "platform/Services.h"

#include <QByteArray>
#include <QPrinter>
#include <QRect>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace estampor::test {

// A grab declined at once, as a user may decline it: the desktop is never read.
class DecliningGrabber final : public platform::DesktopGrabber {
  public:
    bool Request(const QRect&, Done done) override {
        done(platform::GrabOutcome{platform::GrabOutcome::Kind::Cancelled, {}, {}});
        return true;
    }
    bool Pending() const override { return false; }
};

// A print service that never answers, as when the scheduler is down: every question is refused
// at once in the program's own words, so no printer object is made and no job runs.
inline platform::PrintService SilentPrintService() {
    const auto silence = [](const QString& queue = {}) {
        return std::runtime_error(platform::PrintSystemSilenceText(queue).toStdString());
    };
    platform::PrintService p;
    p.Answers = [](std::chrono::milliseconds) { return false; };
    p.Require = [silence](const QString& queue, std::chrono::milliseconds) { throw silence(queue); };
    p.MakeDefault = [silence](std::chrono::milliseconds) -> std::unique_ptr<QPrinter> { throw silence(); };
    p.Prepare = [silence](std::unique_ptr<QPrinter>&, const platform::PrinterService&, bool,
                          std::chrono::milliseconds) { throw silence(); };
    p.LookUp = [silence](const QString&,
                         const platform::PrinterService&) -> platform::PrintService::TakePrinter {
        return [silence](std::chrono::milliseconds) -> std::unique_ptr<QPrinter> { throw silence(); };
    };
    p.Run = [silence](QPrinter&, const PrintRequest&, const platform::JobSubmission&) -> PrintLayout {
        throw silence();
    };
    p.Describe = [silence](QPrinter&, bool) -> platform::PageDescription { throw silence(); };
    return p;
}

// Every service doing nothing: each box answered "no", nothing on the clipboard or the
// taskbar, every grab declined, no file read or written (the settings are the defaults), no tray, no printer,
// a print service that does not answer, no desktop folder, a clock at zero and a session without names.
inline platform::Services QuietServices() {
    platform::Services s;
    s.MakeDesktopGrabber = [] { return std::make_unique<DecliningGrabber>(); };
    s.DesktopRect = [] { return QRect(0, 0, 640, 480); };
    s.Clipboard.Clear = [] {};
    s.Clipboard.Publish = [](std::shared_ptr<const Bitmap24>) {};
    s.Clipboard.Keep = [](const Bitmap24&) {};
    s.Clipboard.Release = [] {};
    s.Clipboard.Warm = [] {};
    s.MessageBoxes = [](const platform::BoxRecord&) { return false; };
    s.SaveDialog = [](QWidget*, const platform::SaveDialogRequest&) {
        return std::optional<platform::SaveDialogChoice>();
    };
    s.Printers.Installed = [] { return QStringList(); };
    s.Printers.Default = [] { return QString(); };
    s.Printers.SetupDialog = [](QPrinter&, QWidget*) { return false; };
    s.Print = SilentPrintService();
    s.Desktop.Folder = [] { return QString(); };
    s.Desktop.DataFolders = [] { return QStringList(); };
    s.Desktop.InstalledPrograms = [] { return QStringList(); };
    s.Desktop.OpenUrl = [](const QUrl&) { return false; };
    s.Desktop.WriteLauncher = [](const QString&, const QString&, const QString&) {};
    s.Session.Now = [] { return std::time_t{0}; };
    s.Session.UserName = [] { return std::string(); };
    s.Session.HostName = [] { return std::string(); };
    s.Session.Formats = [] { return RegionalFormats{}; };
    s.WriteFile = [](const QString&, const void*, std::size_t) {};
    s.Notify = [](QSystemTrayIcon&, const QString&, const QString&) {};
    s.TrayAvailable = [] { return false; };
    s.SkipTaskbar = [](QWidget&, bool) {};
    s.EncodePng = [](const Bitmap24&, int) { return QByteArray(); };
    s.SettingsFile.Path = [] { return QString(); };
    s.SettingsFile.Read = [](const QString&) { return LoadedSettings{}; };
    s.SettingsFile.Write = [](const QString&, const SettingsRecord&, bool) {};
    return s;
}

inline platform::Services ServicesWithBoxes(platform::ShowBox boxes) {
    platform::Services services = platform::SystemServices();
    services.MessageBoxes = std::move(boxes);
    return services;
}

// The settings file at `*path`, read when the window asks for it (a test may move it).
inline void SettingsFileAt(platform::Services& services, const QString* path) {
    services.SettingsFile.Path = [path] { return *path; };
}

// Boxes go to `*hook` while it is set (a test may set it after the window exists), else to the
// real boxes.
inline platform::Services ServicesWithBoxHook(const platform::ShowBox* hook) {
    return ServicesWithBoxes([hook](const platform::BoxRecord& box) {
        return *hook ? (*hook)(box) : platform::ShowSystemBox(box);
    });
}

} // namespace estampor::test
