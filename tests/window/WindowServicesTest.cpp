// The window reaches the settings file, the tray, the taskbar, the PNG encoder and the launcher
// writer only through its services: each test starts from services that do nothing and fakes
// the one it watches.
#include "app/MainWindow.h"
#include "export/DesktopLauncher.h"
#include "tests/support/TestServices.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace estampor {
namespace {

// Each test replaces a few service functions with lambdas that record their arguments, moves the
// services into a MainWindow, runs a command and compares the records. The fakes must be in place
// before that move. They capture locals by reference, so those locals are declared before the
// window and outlive it. Written is one recorded settings write, holding its own copy of the
// record so that later changes to the state cannot alter it.
struct Written {
    QString path;
    SettingsRecord record;
    bool landscape = true;
};

// Follows the settings through a whole round: read by Initialise into the state and the buttons,
// changed in memory, then written by SaveSettings.
TEST(WindowServices, SettingsAreReadFromTheFileServiceAndWrittenBackToIt) {
    const QString path = QStringLiteral("/nowhere/estampor.ini");
    QStringList read;
    std::vector<Written> written;
    platform::Services services = test::QuietServices();
    services.SettingsFile.Path = [&path] { return path; };
    services.SettingsFile.Read = [&read](const QString& from) {
        read.push_back(from);
        LoadedSettings loaded;
        loaded.record.Facteur_JPEG = 37;
        loaded.record.Filtre = ResampleFilter::Bell;
        // Landscape off must appear as a pressed portrait button after Initialise, and come back
        // as landscape false in the write.
        loaded.Paysage = false;
        return loaded;
    };
    services.SettingsFile.Write = [&written](const QString& to, const SettingsRecord& record,
                                             bool landscape) {
        written.push_back({to, record, landscape});
    };
    AppState state;
    MainWindow window(state, std::move(services));
    window.Initialise();
    // Comparing the whole list also proves that the file was read just once.
    EXPECT_EQ(read, QStringList{path});
    EXPECT_EQ(state.Settings.Facteur_JPEG, 37);
    EXPECT_TRUE(window.PortraitButton->isChecked());
    EXPECT_TRUE(written.empty()) << "nothing is written before the close";

    // Changed after loading, so the write must carry the present state: Lanczos3 instead of the
    // Bell that was read, while the untouched 37 stays.
    state.Settings.Filtre = ResampleFilter::Lanczos3;
    window.SaveSettings();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].path, path);
    EXPECT_EQ(written[0].record.Facteur_JPEG, 37);
    EXPECT_EQ(written[0].record.Filtre, ResampleFilter::Lanczos3);
    EXPECT_FALSE(written[0].landscape);
}

// Runs both cases with a new state and window. With a tray there is no notice and the hint is
// true; without one the notice exists and the hint is false.
TEST(WindowServices, TrayAvailabilityDecidesTheNoticeAndTheTaskbarHint) {
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "notification area" : "no notification area");
        std::vector<bool> hints;
        platform::Services services = test::QuietServices();
        services.TrayAvailable = [available] { return available; };
        AppState state;
        // Declared before the hook so the lambda can refer to it, and filled afterwards. A hint
        // given during construction would find it still null and fail the comparison.
        std::unique_ptr<MainWindow> window;
        services.SkipTaskbar = [&hints, &window](QWidget& shown, bool skip) {
            EXPECT_EQ(&shown, window.get());
            hints.push_back(skip);
        };
        window = std::make_unique<MainWindow>(state, std::move(services));
        window->Initialise();
        EXPECT_EQ(window->NoNotificationArea, !available);
        EXPECT_EQ(window->NoTrayNotice() != nullptr, !available);
        EXPECT_TRUE(hints.empty()) << "the hint is given when the window is shown";
        window->show();
        // Equality with a one-element list means that showing the window gives the hint exactly
        // once.
        EXPECT_EQ(hints, std::vector<bool>{available})
            << "off the taskbar only where the tray brings it back";
    }
}

// The dialog, the encoder and the file writer are all faked, so the path need not exist. The
// encoder returns a short text with the picture's size, which shows that the bytes reach the
// writer unchanged.
TEST(WindowServices, SaveAsPngWritesWhatTheEncoderGave) {
    std::vector<int> levels;
    std::vector<std::pair<QString, QByteArray>> files;
    platform::Services services = test::QuietServices();
    services.SaveDialog = [](QWidget*, const platform::SaveDialogRequest&) {
        return std::optional<platform::SaveDialogChoice>(
            platform::SaveDialogChoice{QStringLiteral("/x/im.png"), 0});
    };
    services.EncodePng = [&levels](const Bitmap24& picture, int level) {
        levels.push_back(level);
        return QByteArray("png of ") + QByteArray::number(picture.Width()) + 'x' +
               QByteArray::number(picture.Height());
    };
    services.WriteFile = [&files](const QString& path, const void* data, std::size_t size) {
        // Makes a deep copy, because the pointer need not stay valid after the call.
        files.emplace_back(path, QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    };
    AppState state;
    MainWindow window(state, std::move(services));
    // The reference size differs from the picture's 30 x 20, so the encoded text also shows that
    // the picture itself was passed, not scaled to its reference.
    state.Image.Replace(std::make_shared<Bitmap24>(30, 20), ReferenceSize{640, 480});
    const QString programTitle = window.windowTitle();
    EXPECT_EQ(window.PreviewContent().Caption, programTitle);
    window.SaveCommand();
    // The file-name stem becomes the caption, and the preview's instruction text shows it.
    EXPECT_NE(window.windowTitle(), programTitle);
    EXPECT_EQ(window.PreviewContent().Caption, window.windowTitle());
    EXPECT_EQ(levels, std::vector<int>{6});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first, QStringLiteral("/x/im.png"));
    EXPECT_EQ(files[0].second, QByteArray("png of 30x20"));
}

// The folder is a real temporary directory, but the writer is a fake that notes its arguments, so
// no launcher file is created.
TEST(WindowServices, DesktopShortcutGoesToTheLauncherWriter) {
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    struct Launcher {
        QString folder, program, icon;
    };
    std::vector<Launcher> launchers;
    platform::Services services = test::QuietServices();
    services.Desktop.Folder = [&desktop] { return desktop.path(); };
    services.Desktop.WriteLauncher = [&launchers](const QString& folder, const QString& program,
                                                  const QString& icon) {
        launchers.push_back({folder, program, icon});
    };
    AppState state;
    MainWindow window(state, std::move(services));
    window.DesktopShortcutCommand();
    // ASSERT rather than EXPECT, because the lines below index the first element.
    ASSERT_EQ(launchers.size(), 1u);
    EXPECT_EQ(launchers[0].folder, desktop.path());
    // From a build folder the launcher names the installed copy when there is one: the package
    // tests install one for a while, maybe while this runs.
    EXPECT_EQ(
        launchers[0].program,
        ChooseLauncherTarget(QCoreApplication::applicationFilePath(), InstalledProgramPaths(), {}).program);
    EXPECT_FALSE(launchers[0].icon.isEmpty());
}

} // namespace
} // namespace estampor
