// The grab on a real headless Wayland desktop (tests/wayland/wsession.sh): through the real
// screenshot portal, compared with grim's picture of the same screen, then the program's whole
// road from the tray press to the clipboard, the JPEG file and the printed page.

#include "app/MainWindow.h"
#include "platform/Messages.h"
#include "platform/PortalDesktopGrabber.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestServices.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>

namespace estampor::test {
namespace {

using namespace std::chrono_literals;

QString WorkFile(const QString& name) {
    return QDir(qEnvironmentVariable("ESTAMPOR_TEST_WORKDIR")).filePath(name);
}

// The size of the whole desktop: the harness's outputs side by side.
QSize DesktopSize() {
    const QStringList size =
        qEnvironmentVariable("ESTAMPOR_TEST_OUTPUT_SIZE", QStringLiteral("1280x800")).split('x');
    const int outputs = qEnvironmentVariableIntValue("ESTAMPOR_TEST_OUTPUTS");
    return QSize(size.value(0).toInt() * std::max(outputs, 1), size.value(1).toInt());
}

Bitmap24 Grim() {
    const QString file = WorkFile(QStringLiteral("grim.png"));
    const ToolResult grim = RunTool(QStringLiteral("grim"), {file});
    EXPECT_TRUE(grim.finished && grim.exitCode == 0) << grim.err.constData();
    const QImage picture(file);
    QFile::remove(file);
    EXPECT_FALSE(picture.isNull());
    return FromQImage(picture);
}

// A window of fine detail, so that a shifted, scaled or partial picture cannot pass.
class Noise : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const unsigned v = static_cast<unsigned>(x * 2654435761u ^ y * 40503u);
                row[x] = qRgb(v & 255, (v >> 8) & 255, (v >> 16) & 255);
            }
        }
        QPainter(this).drawImage(0, 0, image);
    }
};

// Shows the noise and waits until the screen holds still with it on it.
Bitmap24 SettledScreenWithNoise(Noise& noise) {
    noise.setWindowTitle(QStringLiteral("noise"));
    noise.resize(600, 500);
    noise.show();
    std::optional<Bitmap24> last;
    Bitmap24 now;
    EXPECT_TRUE(WaitUntil(
        [&] {
            now = Grim();
            const bool still = last.has_value() && FirstDifference(now, *last).isEmpty() && noise.isVisible();
            last = now;
            return still && now.Width() > 0 &&
                   now.Row(now.Height() / 2)[0] != now.Row(now.Height() / 2)[3 * 9];
        },
        20000))
        << "the screen never held still with the window on it";
    return now;
}

TEST(WaylandPortal, ThePortalsPictureIsGrimsPixelForPixel) {
    Noise noise;
    const Bitmap24 screen = SettledScreenWithNoise(noise);
    ASSERT_EQ(screen.Width(), DesktopSize().width());
    ASSERT_EQ(screen.Height(), DesktopSize().height());

    platform::PortalDesktopGrabber grabber;
    std::optional<platform::GrabOutcome> outcome;
    ASSERT_TRUE(grabber.Request(QRect(QPoint(0, 0), DesktopSize()),
                                [&](platform::GrabOutcome o) { outcome = std::move(o); }));
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 40000));
    ASSERT_EQ(outcome->kind, platform::GrabOutcome::Kind::Picture) << outcome->error.toStdString();
    EXPECT_EQ(outcome->picture.Stride() % 4, 0u);
    const QString difference = FirstDifference(outcome->picture, screen);
    EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/out.png"))) << "the portal's file was left behind";
}

TEST(WaylandPortal, TheTrayGrabShowsGrimsPictureWhichOthersPasteSaveAndPrint) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    std::vector<platform::BoxRecord> boxes;
    std::optional<QString> savePath;
    platform::Services services = test::ServicesWithBoxes([&](const platform::BoxRecord& box) {
        boxes.push_back(box);
        return true; // Yes to "Voulez-vous imprimer?"
    });
    services.SaveDialog =
        [&](QWidget*, const platform::SaveDialogRequest&) -> std::optional<platform::SaveDialogChoice> {
        if (!savePath) {
            return std::nullopt;
        }
        return platform::SaveDialogChoice{*savePath, 0};
    };
    AppState state;
    MainWindow window(state, std::move(services));
    window.Initialise();
    window.show();
    // swaybar's status-notifier host is the notification area, for Xwayland and native alike.
    EXPECT_TRUE(window.HasNotificationArea());
    window.StartupShowEnded(); // resident: the window is hidden
    ASSERT_FALSE(window.isVisible());
    Noise noise;
    const Bitmap24 screen = SettledScreenWithNoise(noise);

    window.TrayIconMessage(QSystemTrayIcon::Context);
    // A second press while the portal works is ignored (one grab, one answer).
    window.TrayIconMessage(QSystemTrayIcon::Context);
    ASSERT_TRUE(WaitUntil([&] { return state.Image.HasImage(); }, 40000)) << "no picture from the portal";
    for (const auto& box : boxes) {
        ADD_FAILURE() << "box: " << box.text.toStdString();
    }
    const Bitmap24& image = *state.Image.CapturedImage();
    QString difference = FirstDifference(image, screen);
    EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
    EXPECT_EQ(state.Image.ReferenceWidth(), double(DesktopSize().width()));
    EXPECT_EQ(state.Image.ReferenceHeight(), double(DesktopSize().height()));
    EXPECT_TRUE(WaitUntil([&] { return window.isVisible(); })) << "the grab did not show the window";

    // Another program pastes it. A native Wayland client may only set the clipboard with the
    // serial of an input event of its own, which a grab from the tray never has (and this
    // desktop has no input devices at all): that is why the program goes through Xwayland.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        std::printf("native Wayland: clipboard not checked (no input serial)\n");
    } else {
        const ToolResult paste =
            RunTool(QStringLiteral("wl-paste"), {QStringLiteral("--type"), QStringLiteral("image/png")});
        ASSERT_TRUE(paste.finished && paste.exitCode == 0) << paste.err.constData();
        difference = FirstDifference(FromQImage(QImage::fromData(paste.out, "PNG")), image);
        EXPECT_TRUE(difference.isEmpty()) << "pasted: " << difference.toStdString();
    }

    // Saved as a JPEG file of the picture's size.
    const QString jpeg = WorkFile(QStringLiteral("grab.jpg"));
    savePath = jpeg;
    window.SaveCommand();
    const QImage saved(jpeg, "JPEG");
    ASSERT_FALSE(saved.isNull()) << "no JPEG file";
    EXPECT_EQ(saved.size(), DesktopSize());

    // Printed, here into a PDF file in place of a printer.
    const QString pdf = WorkFile(QStringLiteral("grab.pdf"));
    window.Printer().setOutputFormat(QPrinter::PdfFormat);
    window.Printer().setOutputFileName(pdf);
    state.Settings.Garde_Image = true;
    window.PrintCommand();
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly)) << "nothing printed";
    EXPECT_TRUE(printed.read(5) == "%PDF-");
    EXPECT_GT(printed.size(), 10000) << "the page has no picture";
    EXPECT_TRUE(state.Image.HasImage());
}

} // namespace
} // namespace estampor::test
