// The tray grab of the program on a Wayland session, against a fake screenshot portal on a
// private session bus: what each answer does to the image, the window and the clipboard.

#include "app/MainWindow.h"
#include "platform/Messages.h"
#include "tests/platform/FakePortal.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace estampor {
namespace {

using test::Answer;
using test::FakePortal;
using test::WaitUntil;

// Set by main before the tests run. It stays empty if the bus didn't start, and SetUp then fails
// the test.
QString g_busAddress;

// Drives a real MainWindow whose message boxes are recorded instead of shown and whose settings
// file lies in a temporary folder. Each test starts with a hidden window and an old image in
// place.
class PortalCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(g_busAddress.isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(config_.isValid() && files_.isValid());
        platform::Services services = test::ServicesWithBoxes([this](const platform::BoxRecord& box) {
            boxes_.push_back(box);
            return false;
        });
        // Keeps the window away from the settings of whoever runs the tests.
        services.SettingsFile.Path = [this] { return config_.filePath(QStringLiteral("estampor.ini")); };
        window_ = std::make_unique<MainWindow>(state_, std::move(services));
        window_->Initialise();
        window_->StartupShowEnded();
        // An image from before, which only a picture may replace.
        old_ = std::make_shared<Bitmap24>(8, 8);
        // The pointer is kept as well, so a test can tell by identity that the image was not
        // replaced.
        state_.Image.Replace(old_);
        // Boxes raised during start-up don't count: the tests look at boxes_ from here on.
        boxes_.clear();
    }
    void TearDown() override {
        window_.reset();
        // A test whose picture is rightly left in place must remove it itself before it ends.
        EXPECT_TRUE(QDir(files_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
            << "a file of the portal was left behind";
    }

    // A right press on the tray icon, then events until the portal was asked and has answered.
    void PressAndSettle(FakePortal& portal, int presses = 1) {
        // A portal without the Screenshot interface has no call list, so there is nothing to count
        // or to wait for.
        const std::size_t before = portal.Screenshot() ? portal.Screenshot()->calls.size() : 0;
        // No events run between the presses, so the second comes while the first request is still
        // open.
        for (int i = 0; i < presses; ++i) {
            window_->TrayIconMessage(QSystemTrayIcon::Context);
        }
        if (portal.Screenshot() != nullptr) {
            // A failed ASSERT leaves only this helper, which is why callers wrap it in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(WaitUntil([&] { return portal.Screenshot()->calls.size() > before; }));
        }
        // The condition never holds, so this simply runs events for 400 ms, in which the answer
        // and any stray second call can arrive.
        WaitUntil([] { return false; }, 400);
    }

    // The portal's answer with the picture, whose file it writes when called, as a real portal does.
    Answer PictureAnswer(const QImage& image) {
        // The picture is encoded in memory and only its path and bytes are handed over, so the
        // file comes into being after the request, not before it.
        const QString path = files_.filePath(QStringLiteral("out.png"));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "PNG"));
        return {Answer::When::AfterReply,
                0,
                {{QStringLiteral("uri"), QUrl::fromLocalFile(path).toString()}},
                false,
                path,
                png};
    }

    QTemporaryDir config_;
    QTemporaryDir files_;
    AppState state_;
    std::unique_ptr<MainWindow> window_;
    std::shared_ptr<Bitmap24> old_;
    std::vector<platform::BoxRecord> boxes_;
};

// Follows a successful grab to all its ends: the stored image, the reference size, the window and
// the clipboard.
TEST_F(PortalCapture, APictureReplacesTheImageIsPublishedAndShown) {
    FakePortal portal(g_busAddress, true);
    ASSERT_TRUE(portal.Registered());
    // A row takes 701 x 3 = 2103 bytes, no multiple of four, so code that ignores row padding
    // shifts the pixels.
    const QImage written = test::Pattern(701, 433);
    portal.Screenshot()->answer = PictureAnswer(written);

    // Pressed twice while the portal works: one request, one picture.
    ASSERT_NO_FATAL_FAILURE(PressAndSettle(portal, 2));

    EXPECT_EQ(portal.Screenshot()->calls.size(), 1u);
    // The text on the right is evaluated only when the check fails, so front() isn't called on an
    // empty vector.
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
    ASSERT_TRUE(state_.Image.HasImage());
    ASSERT_NE(state_.Image.CapturedImage(), old_);
    const Bitmap24& image = *state_.Image.CapturedImage();
    ASSERT_EQ(image.Width(), 701);
    ASSERT_EQ(image.Height(), 433);
    // Steps of 7 and 5 sample 62 rows of 141 pixels, 8742 in all. Rows store blue first, hence
    // p[2] as red.
    for (int y = 0; y < 433; y += 7) {
        for (int x = 0; x < 701; x += 5) {
            const std::uint8_t* p = image.Row(y) + 3 * x;
            ASSERT_EQ(qRgb(p[2], p[1], p[0]), written.pixel(x, y)) << x << "," << y;
        }
    }
    // The picture is the desktop: its size, raised to 640 x 480, is the reference.
    EXPECT_EQ(state_.Image.ReferenceWidth(), 701.0);
    // 433 lies below the minimum of 480 and is raised; 701 is above 640 and stays.
    EXPECT_EQ(state_.Image.ReferenceHeight(), 480.0);
    EXPECT_TRUE(window_->isVisible());
    // QImage's comparison includes the format, so the clipboard's image is first brought to RGB32.
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), written);
}

TEST_F(PortalCapture, EveryRefusalLeavesTheImageAndTheWindowAsTheyWere) {
    struct Case {
        const char* name;
        // False leaves the portal's name without an owner; screenshot false gives a name that
        // lacks the interface.
        bool portal;
        bool screenshot;
        uint response;
        QByteArray file;    // given as the uri when not empty
        const char* boxHas; // nullptr: no box at all
    };
    const std::vector<Case> cases = {
        // At once and twice: no person did that (a person's cancel, silent, is the grabber's test).
        {"cancelled by the portal itself", true, true, 1, {}, "deux fois"},
        {"failed", true, true, 2, {}, "xdg-desktop-portal"},
        {"not a picture", true, true, 0, "not a picture", "image lisible"},
        {"no uri", true, true, 0, {}, "image lisible"},
        {"no Screenshot interface", true, false, 0, {}, "n'offre pas la capture"},
        {"no portal", false, false, 0, {}, "paquet xdg-desktop-portal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        // Made anew for each row and gone at its end, so the last row really finds no portal on
        // the bus.
        std::unique_ptr<FakePortal> portal;
        if (c.portal) {
            portal = std::make_unique<FakePortal>(g_busAddress, c.screenshot);
            ASSERT_TRUE(portal->Registered());
        }
        if (portal && portal->Screenshot()) {
            QVariantMap results;
            QString path;
            if (!c.file.isEmpty()) {
                path = files_.filePath(QStringLiteral("out.png"));
                results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(path).toString());
            }
            // This answer serves every call of the row, so the request repeated after a quick
            // cancel is cancelled too and the box says "deux fois".
            portal->Screenshot()->answer = {
                Answer::When::AfterReply, c.response, results, false, path, c.file};
        }
        const std::size_t before = portal && portal->Screenshot() ? portal->Screenshot()->calls.size() : 0;
        window_->TrayIconMessage(QSystemTrayIcon::Context);
        if (portal && portal->Screenshot()) {
            ASSERT_TRUE(WaitUntil([&] { return portal->Screenshot()->calls.size() > before; }));
        }
        // The result must match the expectation: a named text needs a box within 10 s, nullptr
        // needs 600 ms without one.
        ASSERT_TRUE(WaitUntil([&] { return !boxes_.empty(); }, c.boxHas != nullptr ? 10000 : 600) ==
                    (c.boxHas != nullptr));
        // Leaves time for a second box, which the count below would catch.
        WaitUntil([] { return false; }, 200);
        if (c.boxHas != nullptr) {
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0].kind, platform::BoxKind::Error);
            EXPECT_TRUE(boxes_[0].text.contains(QString::fromUtf8(c.boxHas))) << boxes_[0].text.toStdString();
        }
        EXPECT_TRUE(state_.Image.HasImage());
        // Same pointer as in SetUp: the old image was not even replaced by an equal copy.
        EXPECT_EQ(state_.Image.CapturedImage(), old_);
        EXPECT_FALSE(window_->isVisible()) << "a grab without a picture shows nothing";
        if (!c.file.isEmpty()) {
            // Both check and cleanup: removal succeeds only if the file is still there, and
            // TearDown wants the folder empty.
            EXPECT_TRUE(QFile::remove(files_.filePath(QStringLiteral("out.png"))))
                << "a file that is no picture was removed";
        }
    }
}

// Closing the window must cut off a request under way, although the portal still answers it.
TEST_F(PortalCapture, AnAnswerAfterTheWindowClosedDoesNothing) {
    FakePortal portal(g_busAddress, true);
    ASSERT_TRUE(portal.Registered());
    // Response 2 is a failure, which would raise a box if it still reached the window.
    portal.Screenshot()->answer = {Answer::When::AfterReply, 2, {}, false};
    window_->TrayIconMessage(QSystemTrayIcon::Context);
    // Closed right after the press, with no wait for the portal's answer in between.
    ASSERT_TRUE(window_->OrderlyClose());
    ASSERT_TRUE(WaitUntil([&] { return portal.Screenshot()->calls.size() == 1; }));
    WaitUntil([] { return false; }, 400);
    EXPECT_TRUE(boxes_.empty()) << "the late answer was shown: " << boxes_.front().text.toStdString();
    // Not even the image from SetUp is left in the state once the window has closed.
    EXPECT_FALSE(state_.Image.HasImage());
    EXPECT_FALSE(window_->isVisible());
}

} // namespace
} // namespace estampor

// The order matters: the environment must name the private bus before QApplication exists, and the
// bus is declared first so that it outlives the application.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A Wayland session whose session bus is ours (set before anything opens the bus).
    qputenv("XDG_SESSION_TYPE", "wayland");
    // With no display named, the session type alone has to make this a Wayland session.
    qunsetenv("WAYLAND_DISPLAY");
    estampor::test::PrivateBus bus;
    estampor::g_busAddress = bus.Address();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toLocal8Bit());
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
