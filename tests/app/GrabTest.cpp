// The grab on a real X server, compared with an independent reading of the root window (xwd).
// Built once per screen size; the expectations follow the screen the test finds.

#include "platform/ScreenReader.h"
#include "platform/X11ScreenReader.h"
#include "tests/support/ShellFixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace estampor::test {
namespace {

class Grab : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        PressesNeverPair();
    }

    QSize Screen() const { return QGuiApplication::primaryScreen()->virtualGeometry().size(); }

    // A right press on our tray icon, then the grab it starts.
    void RightPressAndWaitForImage(const Bitmap24* previous = nullptr) {
        const unsigned long icon = OurTrayIcon();
        ASSERT_NE(icon, 0u);
        ASSERT_TRUE(ClickWindow(icon, 3));
        ASSERT_TRUE(WaitUntil([&] {
            return state_.Image.HasImage() && state_.Image.CapturedImage() &&
                   state_.Image.CapturedImage().get() != previous;
        })) << "no grab after the right press";
    }

    Bitmap24 PastedPicture() {
        const ToolResult paste =
            RunTool(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                     QStringLiteral("image/png"), QStringLiteral("-o")});
        EXPECT_TRUE(paste.finished);
        EXPECT_EQ(paste.exitCode, 0) << paste.err.constData();
        const QImage png = QImage::fromData(paste.out, "PNG");
        EXPECT_FALSE(png.isNull()) << "the clipboard did not give a PNG picture";
        return FromQImage(png);
    }
};

TEST_F(Grab, RightPressOnTheTrayGrabsTheWholeScreenPixelForPixel) {
    CreateWindow();
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    NoiseWindow noise(1);
    ASSERT_NO_FATAL_FAILURE(noise.ShowAndSettle());
    const Bitmap24 screen = SettledRoot();

    ASSERT_NO_FATAL_FAILURE(RightPressAndWaitForImage());

    const Bitmap24& image = *state_.Image.CapturedImage();
    EXPECT_EQ(image.Width(), Screen().width());
    EXPECT_EQ(image.Height(), Screen().height());
    EXPECT_EQ(image.Stride() % 4, 0u);
    const QString difference = FirstDifference(image, screen);
    EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
    // The reference size is the desktop's, raised to 640 x 480 for a small one.
    EXPECT_EQ(state_.Image.ReferenceWidth(), std::max(640.0, double(Screen().width())));
    EXPECT_EQ(state_.Image.ReferenceHeight(), std::max(480.0, double(Screen().height())));
    EXPECT_TRUE(WaitUntil([&] { return window_->isVisible(); })) << "the grab did not show the window";
}

TEST_F(Grab, TheClipboardHoldsACopyOfTheGrabThatLaterEditsInPlaceDoNotChange) {
    CreateWindow();
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    NoiseWindow noise(2);
    ASSERT_NO_FATAL_FAILURE(noise.ShowAndSettle());
    SettledRoot();
    ASSERT_NO_FATAL_FAILURE(RightPressAndWaitForImage());
    const Bitmap24 grabbed = *state_.Image.CapturedImage();

    const Bitmap24 pasted = PastedPicture();
    QString difference = FirstDifference(pasted, grabbed);
    EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();

    // A negative changes the image in place and publishes nothing. The clipboard shares the
    // picture instead of copying it, so the edit goes through the command, which lets the
    // clipboard keep what it published first.
    window_->RunCommand([&] { window_->NegativeCommand(); });
    ASSERT_NE(*state_.Image.CapturedImage(), grabbed) << "the negative did not change the image";
    difference = FirstDifference(PastedPicture(), grabbed);
    EXPECT_TRUE(difference.isEmpty()) << "the clipboard followed the edit: " << difference.toStdString();
}

TEST_F(Grab, ASecondGrabFreesTheFirstAndHoldsTheVisibleWindow) {
    CreateWindow();
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    NoiseWindow noise(3);
    ASSERT_NO_FATAL_FAILURE(noise.ShowAndSettle());
    SettledRoot();
    ASSERT_NO_FATAL_FAILURE(RightPressAndWaitForImage());
    const std::weak_ptr<Bitmap24> first = state_.Image.CapturedImage();
    noise.hide();
    // Active before the screen is read, so that the grab's own bringing to the front changes
    // nothing on the screen.
    window_->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return window_->isVisible() && window_->isActiveWindow(); }));
    // On a small screen the window may hang over an edge, where the window manager moves it
    // when it comes to the front; put it wholly on the screen first.
    const QRect screenRect(QPoint(0, 0), Screen());
    if (!screenRect.contains(window_->frameGeometry())) {
        window_->resize(360, window_->height());
        window_->move(10, 10);
        ASSERT_TRUE(WaitUntil([&] { return screenRect.contains(window_->frameGeometry()); }))
            << "the window does not fit on the screen";
    }
    const Bitmap24 screenWithWindow = SettledRoot();
    const QImage windowPixels = window_->grab().toImage();
    const QRect client(window_->mapToGlobal(QPoint(0, 0)), window_->size());

    ASSERT_NO_FATAL_FAILURE(RightPressAndWaitForImage(first.lock().get()));

    EXPECT_TRUE(first.expired()) << "the first image is still alive";
    const Bitmap24& second = *state_.Image.CapturedImage();
    QString difference = FirstDifference(second, screenWithWindow);
    EXPECT_TRUE(difference.isEmpty()) << difference.toStdString() << " window at " << client.x() << ","
                                      << client.y() << " " << client.width() << "x" << client.height();
    // The window's client area in the picture is what the window showed.
    ASSERT_TRUE(QRect(QPoint(0, 0), QSize(second.Width(), second.Height())).contains(client));
    Bitmap24 area(client.width(), client.height());
    for (int y = 0; y < client.height(); ++y) {
        std::copy_n(second.Row(client.y() + y) + 3 * client.x(), 3 * client.width(), area.Row(y));
    }
    difference = FirstDifference(area, FromQImage(windowPixels));
    EXPECT_TRUE(difference.isEmpty()) << "the window is not in the picture: " << difference.toStdString();
}

TEST(X11DesktopGrabber, SharedMemoryAndPlainTransfersReadTheSameRectangles) {
    NoiseWindow noise(4);
    ASSERT_NO_FATAL_FAILURE(noise.ShowAndSettle());
    const Bitmap24 screen = SettledRoot();
    platform::X11ScreenReader fast(nullptr);
    platform::X11ScreenReader plain(nullptr, platform::X11ScreenReader::Transfer::PlainOnly);
    EXPECT_TRUE(fast.UsesSharedMemory()) << "the test server offers MIT-SHM";
    EXPECT_FALSE(plain.UsesSharedMemory());
    struct Rectangle {
        std::int32_t x, y, width, height;
    };
    // Odd widths leave row padding; the last pixel column and row are included.
    const Rectangle cases[] = {{0, 0, screen.Width(), screen.Height()},
                               {7, 3, 101, 57},
                               {screen.Width() - 1, screen.Height() - 1, 1, 1},
                               {1, 0, screen.Width() - 1, 2}};
    for (const Rectangle& r : cases) {
        for (platform::X11ScreenReader* grabber : {&fast, &plain}) {
            Bitmap24 image = Bitmap24::Uninitialized(r.width, r.height);
            grabber->Grab(r.x, r.y, image);
            Bitmap24 expected(r.width, r.height);
            for (std::int32_t y = 0; y < r.height; ++y) {
                std::copy_n(screen.Row(r.y + y) + 3 * r.x, 3 * r.width, expected.Row(y));
            }
            const QString difference = FirstDifference(image, expected);
            EXPECT_TRUE(difference.isEmpty())
                << r.x << "," << r.y << " " << r.width << "x" << r.height << " "
                << (grabber->UsesSharedMemory() ? "shm: " : "plain: ") << difference.toStdString();
        }
    }
}

TEST(X11DesktopGrabber, ARectangleOutsideTheScreenIsRefusedNotFilledWithBlack) {
    platform::X11ScreenReader grabber(nullptr);
    const std::int32_t w = grabber.RootWidth();
    const std::int32_t h = grabber.RootHeight();
    struct Rectangle {
        std::int32_t x, y, width, height;
    };
    const Rectangle cases[] = {
        {-1, 0, 10, 10}, {0, -1, 10, 10}, {w - 5, 0, 10, 10}, {0, h - 5, 10, 10}, {0, 0, w + 1, h}};
    for (const Rectangle& r : cases) {
        Bitmap24 image(r.width, r.height);
        EXPECT_THROW(grabber.Grab(r.x, r.y, image), platform::GrabError)
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    // Still usable afterwards.
    Bitmap24 image(w, h);
    EXPECT_NO_THROW(grabber.Grab(0, 0, image));
}

} // namespace
} // namespace estampor::test
