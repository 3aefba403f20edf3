/*
 * Builds the scene for the in-process window tests: a settings file, a MainWindow with test
 * services, a noise picture to grab and the tray icon to click. SetUp has to come first because it
 * fixes the runtime folder and settings path that CreateWindow relies on; MakeResident then needs
 * the window from CreateWindow. The ASSERT macros leave only the helper they stand in, so a test
 * goes on after a helper has failed.
 */
#include "tests/support/ShellFixture.h"

#include "tests/support/FindWidget.h"
#include "tests/support/TestServices.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

#include <random>

namespace estampor::test {

NoiseWindow::NoiseWindow(unsigned seed)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Covers the top three quarters: a screen 768 high gives a window 576 high.
    setGeometry(0, 0, screen.width(), screen.height() * 3 / 4);
    noise_ = QImage(size(), QImage::Format_RGB32);
    // The same seed gives the same picture on every run.
    std::mt19937 random(seed);
    for (int y = 0; y < noise_.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise_.scanLine(y));
        for (int x = 0; x < noise_.width(); ++x) {
            line[x] = 0xFF000000u | (random() & 0xFFFFFFu);
        }
    }
}

void NoiseWindow::ShowAndSettle() {
    show();
    ASSERT_TRUE(WaitUntil([this] { return windowHandle() != nullptr && windowHandle()->isExposed(); }));
    // repaint draws at once, whereas update would leave the drawing to a later pass of the event
    // loop.
    repaint();
}

void NoiseWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, noise_);
}

Bitmap24 SettledRoot() {
    Bitmap24 previous = RootByXwd();
    // Pending events are handled before each reading, so that our own windows can finish painting.
    // After 50 readings without two equal in a row the test fails, but the last picture is still
    // returned.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QCoreApplication::processEvents();
        Bitmap24 next = RootByXwd();
        if (next == previous) {
            return next;
        }
        previous = std::move(next);
    }
    ADD_FAILURE() << "the screen never stopped changing";
    return previous;
}

void ShellFixture::SetUp() {
    ASSERT_TRUE(config_.isValid());
    ASSERT_TRUE(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    settingsPath_ = config_.filePath(QStringLiteral("estampor.ini"));
}

void ShellFixture::TearDown() {
    // The window goes first, while the state, box hook and settings path that it was created with
    // still exist.
    window_.reset();
    QCoreApplication::processEvents();
    // Back to the desktop's own interval.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(-1);
}

void ShellFixture::PressesNeverPair() {
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
}

QString ShellFixture::SettingsPath() const {
    return settingsPath_;
}

void ShellFixture::CreateWindow(const QStringList& iniLines) {
    // Without lines no file is written, so the window starts from whatever the settings path
    // already holds, normally nothing.
    if (!iniLines.isEmpty()) {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QString& line : iniLines) {
            file.write(line.toUtf8() + "\r\n");
        }
    }
    platform::Services services = test::ServicesWithBoxHook(&onBox_);
    SettingsFileAt(services, &settingsPath_);
    window_ = std::make_unique<MainWindow>(state_, std::move(services));
    window_->Initialise();
}

void ShellFixture::MakeResident() {
    // The start-up show, with its timer cut short.
    window_->show();
    // show() does not start the timer at once, so ending the show before it runs would skip part
    // of the start.
    ASSERT_TRUE(WaitUntil([this] { return test::StartupShowTimer(*window_)->isActive(); }))
        << "the start-up timer never started";
    window_->StartupShowEnded();
    ASSERT_TRUE(window_->isEnabled());
    ASSERT_FALSE(window_->isVisible());
}

unsigned long ShellFixture::OurTrayIcon() {
    std::vector<unsigned long> icons;
    // An icon of an earlier test may still be leaving the tray.
    EXPECT_TRUE(WaitUntil([&] {
        icons = TrayIconWindows();
        return icons.size() == 1;
    })) << icons.size()
        << " icons in the tray";
    // 0 when no icon came; with several, the failure is already recorded and the first one is
    // returned.
    return icons.empty() ? 0 : icons.front();
}

} // namespace estampor::test
