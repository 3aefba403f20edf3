// The desktop-launcher command in a real main window, with a private home folder.
#include "app/MainWindow.h"
#include "export/DesktopLauncher.h"
#include "platform/Messages.h"
#include "tests/export/TestFiles.h"
#include "tests/support/TestServices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <vector>

namespace estampor {
namespace {

using test::Entries;
using test::ReadAll;

// The launcher the command writes for this test program, which runs inside the build folder.
QByteArray ExpectedLauncher() {
    const LauncherTarget target =
        ChooseLauncherTarget(QCoreApplication::applicationFilePath(), InstalledProgramPaths(),
                             QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
    return DesktopEntryText(target.program, target.icon).toUtf8();
}

// Points HOME and XDG_CONFIG_HOME at a temporary folder for one test.
class PrivateHome {
  public:
    PrivateHome() : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", QFile::encodeName(home_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(".config")));
        QDir().mkpath(home_.filePath(".config"));
    }
    ~PrivateHome() {
        qputenv("HOME", oldHome_);
        if (oldConfig_.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", oldConfig_);
        }
    }
    QString Path(const QString& name) const { return home_.filePath(name); }

  private:
    QTemporaryDir home_;
    QByteArray oldHome_;
    QByteArray oldConfig_;
};

class LauncherCommandTest : public ::testing::Test {
  protected:
    std::vector<platform::BoxRecord> boxes_;
    AppState state_;
    MainWindow window_{state_, test::ServicesWithBoxes([this](const platform::BoxRecord& box) {
                           boxes_.push_back(box);
                           return false;
                       })};
};

TEST_F(LauncherCommandTest, WritesLauncherToTheUsersDesktopFolderAndReplacesItSilently) {
    PrivateHome home;
    // The desktop folder named by the user's xdg-user-dirs file, with a blank in its name.
    ASSERT_TRUE(
        test::WriteAll(home.Path(".config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Mon Bureau\"\n"));
    const QString desktop = home.Path("Mon Bureau");
    ASSERT_TRUE(QDir().mkpath(desktop));
    const QString launcher = desktop + "/Estampor.desktop";
    const QByteArray expected = ExpectedLauncher();
    ASSERT_TRUE(expected.contains("\nIcon=ca.valmontin.Estampor\n") ||
                expected.contains("/ca.valmontin.Estampor.svg\n"));

    window_.RunCommand([this] { window_.DesktopShortcutCommand(); });
    EXPECT_EQ(ReadAll(launcher), expected);
    EXPECT_TRUE(QFileInfo(launcher).isExecutable());

    ASSERT_TRUE(test::WriteAll(launcher, "[Desktop Entry]\nName=autre\n"));
    window_.RunCommand([this] { window_.DesktopShortcutCommand(); });
    EXPECT_EQ(ReadAll(launcher), expected);
    EXPECT_EQ(Entries(desktop), QStringList{"Estampor.desktop"});
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
}

TEST_F(LauncherCommandTest, MissingDesktopFolderIsCreated) {
    PrivateHome home; // no user-dirs file: the desktop is ~/Desktop, not made yet
    window_.RunCommand([this] { window_.DesktopShortcutCommand(); });
    EXPECT_EQ(ReadAll(home.Path("Desktop/Estampor.desktop")), ExpectedLauncher());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(LauncherCommandTest, FailureIsNotReported) {
    PrivateHome home;
    // A plain file where the desktop folder should be: nothing can be written, nothing is said.
    ASSERT_TRUE(test::WriteAll(home.Path("Desktop"), "not a folder"));
    window_.RunCommand([this] { window_.DesktopShortcutCommand(); });
    EXPECT_EQ(ReadAll(home.Path("Desktop")), "not a folder");
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
} // namespace estampor
