// The program as the Debian package installed it, on a real X server with a window manager
// and a tray: it starts from the installed path, shows its start-up window with the
// application icon, settles in the tray, and a right press on its icon grabs the screen into
// the clipboard. The package's installation and removal are the neighbouring CTest steps.
#include "tests/support/ShellTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace estampor::test {
namespace {

const QString kTitle = QStringLiteral("Estampor par Valmontin (V3.8 Multi-écrans)");
const QStringList kClipboard{QStringLiteral("-selection"), QStringLiteral("clipboard")};

class InstalledProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        program_ = QStandardPaths::findExecutable(QStringLiteral("estampor"));
        ASSERT_EQ(program_, QStringLiteral(ESTAMPOR_INSTALLED_PROGRAM))
            << "estampor is not on the PATH where installed";
    }
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(20000)) {
                process_.kill();
                process_.waitForFinished(10000);
            }
        }
    }

    QTemporaryDir home_;
    QString program_;
    QProcess process_;
};

TEST_F(InstalledProgram, StartsFromThePathSettlesInTheTrayAndGrabs) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    // No session bus: the icon is the XEmbed one the tray host shows.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Started by name, as the menu and the autostart entries do.
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(home_.path());
    process_.start(QStringLiteral("estampor"), {});
    ASSERT_TRUE(process_.waitForStarted(30000));
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(process_.processId())).symLinkTarget(), program_);

    ASSERT_TRUE(WaitUntil([&] { return !WindowsTitled(kTitle, true).empty(); }, 60000))
        << "no start-up window";
    const unsigned long window = WindowsTitled(kTitle, true).front();
    const ToolResult icon =
        RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                          QStringLiteral("-notype"), QStringLiteral("_NET_WM_ICON")});
    EXPECT_TRUE(icon.out.contains("Icon (")) << "the window carries no icon: " << icon.out.constData();
    ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).empty(); }, 60000))
        << "never settled in the tray";

    std::vector<unsigned long> icons;
    ASSERT_TRUE(WaitUntil([&] {
        icons = TrayIconWindows();
        return icons.size() == 1;
    })) << "no icon in the tray";
    ASSERT_TRUE(ClickWindow(icons.front(), 3));

    // The grab shows the window and leaves the whole screen on the clipboard as a picture.
    EXPECT_TRUE(WaitUntil([&] { return !WindowsTitled(kTitle, true).empty(); }, 60000))
        << "the grab showed nothing";
    QByteArray png;
    ASSERT_TRUE(WaitUntil([&] {
        const ToolResult targets =
            RunTool(QStringLiteral("xclip"), kClipboard + QStringList{"-t", "TARGETS", "-o"});
        if (!targets.out.contains("image/png")) {
            return false;
        }
        png = RunTool(QStringLiteral("xclip"), kClipboard + QStringList{"-t", "image/png", "-o"}).out;
        return !png.isEmpty();
    })) << "no picture on the clipboard";
    const QImage grabbed = QImage::fromData(png, "PNG");
    const QSize screen = QGuiApplication::primaryScreen()->virtualGeometry().size();
    EXPECT_EQ(grabbed.size(), screen);

    process_.terminate();
    ASSERT_TRUE(process_.waitForFinished(30000));
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(QFileInfo::exists(home_.filePath(QStringLiteral(".config/estampor.ini"))))
        << "settings not written";
}

} // namespace
} // namespace estampor::test
