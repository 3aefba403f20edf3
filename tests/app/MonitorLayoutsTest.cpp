// The program on desktops of several monitors: one Xvfb screen cut into RandR monitors
// (xsession.sh --monitors), the layout given to the test in ESTAMPOR_TEST_MONITORS in the same
// words. The grab takes the whole root window, gaps between monitors included.

#include "app/Widgets.h"
#include "tests/support/ShellFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace estampor::test {
namespace {

// One monitor of the expected layout, in root window coordinates; primary marks the starred one.
struct Monitor {
    QRect geometry;
    bool primary = false;
};

std::vector<Monitor> Layout() {
    std::vector<Monitor> monitors;
    // The groups are star, width, height, x and y, so "*A:1024x768+0+0" is a primary monitor of
    // 1024 by 768 at the origin. Offsets must carry a plus sign and digits.
    const QRegularExpression form(QStringLiteral(R"(^(\*?)[^:]+:(\d+)x(\d+)\+(\d+)\+(\d+)$)"));
    for (const QString& word :
         qEnvironmentVariable("ESTAMPOR_TEST_MONITORS").split(' ', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = form.match(word);
        // A word in another form is skipped silently. An unset variable gives an empty list, which
        // SetUp refuses.
        if (m.hasMatch()) {
            monitors.push_back({QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                                      m.captured(3).toInt()),
                                !m.captured(1).isEmpty()});
        }
    }
    return monitors;
}

// The bounding rectangle of the monitors, gaps included: 1024 by 768 at (0, 0) beside 1280 by 1024
// at (1024, 0) gives 2304 by 1024.
QRect Desktop(const std::vector<Monitor>& monitors) {
    QRect all;
    for (const Monitor& m : monitors) {
        all = all.united(m.geometry);
    }
    return all;
}

// Returns the first starred monitor, or an empty rectangle when none is starred; SetUp relies on
// that to reject such a layout.
QRect Primary(const std::vector<Monitor>& monitors) {
    for (const Monitor& m : monitors) {
        if (m.primary) {
            return m.geometry;
        }
    }
    return {};
}

class Layouts : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        PressesNeverPair();
        monitors_ = Layout();
        // Two is the least that makes these tests mean anything, because with one monitor the
        // desktop and the primary monitor are the same.
        ASSERT_GE(monitors_.size(), 2u) << "no layout in ESTAMPOR_TEST_MONITORS";
        ASSERT_FALSE(Primary(monitors_).isEmpty()) << "the layout names no primary monitor";
    }

    void RightPressAndWaitForImage() {
        const unsigned long icon = OurTrayIcon();
        ASSERT_NE(icon, 0u);
        ASSERT_TRUE(ClickWindow(icon, 3));
        // Waits for both the flag and the bitmap, since the tests dereference the bitmap straight
        // after this helper.
        ASSERT_TRUE(WaitUntil([&] { return state_.Image.HasImage() && state_.Image.CapturedImage(); }))
            << "no grab after the right press";
    }

    std::vector<Monitor> monitors_;
};

TEST_F(Layouts, QtSeesEveryMonitorAsAScreenAndTheStarredOneAsPrimary) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Equal counts together with a match for each expected monitor leave no room for an unexpected
    // extra screen.
    ASSERT_EQ(static_cast<std::size_t>(screens.size()), monitors_.size());
    for (const Monitor& m : monitors_) {
        const bool found = std::any_of(screens.begin(), screens.end(),
                                       [&](QScreen* s) { return s->geometry() == m.geometry; });
        EXPECT_TRUE(found) << m.geometry.x() << "," << m.geometry.y() << " " << m.geometry.width() << "x"
                           << m.geometry.height();
    }
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), Primary(monitors_));
    EXPECT_EQ(QGuiApplication::primaryScreen()->virtualGeometry(), Desktop(monitors_));
}

TEST_F(Layouts, TheGrabIsTheWholeRootWindowShownInTheDesktopsProportions) {
    CreateWindow();
    // A fatal failure inside a helper ends only the helper, so this wrapper is needed to stop the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    NoiseWindow noise(7);
    ASSERT_NO_FATAL_FAILURE(noise.ShowAndSettle());
    // Taken before the press, once the noise window has settled, so it is an independent picture
    // of what the grab must contain.
    const Bitmap24 root = SettledRoot();
    const QRect desktop = Desktop(monitors_);
    ASSERT_EQ(root.Width(), desktop.width());
    ASSERT_EQ(root.Height(), desktop.height());

    ASSERT_NO_FATAL_FAILURE(RightPressAndWaitForImage());

    const Bitmap24& image = *state_.Image.CapturedImage();
    // An empty text means that the two bitmaps agree; otherwise it says where they first differ.
    const QString difference = FirstDifference(image, root);
    EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
    EXPECT_EQ(state_.Image.ReferenceWidth(), double(desktop.width()));
    EXPECT_EQ(state_.Image.ReferenceHeight(), double(desktop.height()));

    // The preview area takes the whole desktop's shape and the picture fills it undistorted.
    ASSERT_TRUE(WaitUntil([&] { return window_->isVisible(); }));
    window_->RepaintPreview();
    const QSize box = window_->Preview()->size();
    // The box height follows from its width: at 520 wide on a 2304 by 1024 desktop it is about
    // 231. One pixel is allowed for rounding.
    EXPECT_NEAR(box.height(), double(box.width()) * desktop.height() / desktop.width(), 1.0)
        << box.width() << "x" << box.height();
    EXPECT_NEAR(window_->Preview()->PreviewScale * desktop.width(), box.width(), 1.0);
    EXPECT_NEAR(window_->Preview()->PreviewScale * desktop.height(), box.height(), 1.0);
}

TEST_F(Layouts, EnlargeGoesToTheDesktopsCornerAndTheDimensionDialogToThePrimaryMonitor) {
    CreateWindow();
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    window_->show();
    ASSERT_TRUE(WaitUntil([&] { return window_->isVisible() && window_->windowHandle()->isExposed(); }));

    window_->EnlargeCommand();
    // The corner of all monitors together, which need not be the corner of the primary one.
    const QPoint corner = Desktop(monitors_).topLeft();
    EXPECT_TRUE(WaitUntil([&] { return window_->frameGeometry().topLeft() == corner; }, 10000))
        << "frame at " << window_->frameGeometry().x() << "," << window_->frameGeometry().y();

    // The dialog is modal: look at it from inside its own event loop, then cancel it.
    QRect dialogFrame;
    // CustomSizeCommand does not return while the dialog is open, so the timer must be running
    // before the call to get a turn inside the dialog's loop.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // Until the dialog is really on the screen its frame may not be final, so the poll tries
        // again 50 ms later.
        if (dialog == nullptr || !dialog->isVisible() || dialog->windowHandle() == nullptr ||
            !dialog->windowHandle()->isExposed()) {
            return;
        }
        // Read before the close, because the dialog may be gone by the time the command returns.
        dialogFrame = dialog->frameGeometry();
        poll.stop();
        dialog->close();
    });
    poll.start();
    // A way out if the poll never finds an exposed dialog: closing it after 20 seconds lets the
    // command return, and the empty frame then fails the test instead of hanging it.
    QTimer::singleShot(20000, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialog->close();
        }
    });
    window_->CustomSizeCommand();
    poll.stop();
    ASSERT_FALSE(dialogFrame.isEmpty()) << "the dimension dialog never showed";
    // The whole frame must fit inside the primary monitor; a dialog lying across two monitors
    // fails.
    EXPECT_TRUE(Primary(monitors_).contains(dialogFrame))
        << "dialog at " << dialogFrame.x() << "," << dialogFrame.y() << " " << dialogFrame.width() << "x"
        << dialogFrame.height();
}

} // namespace
} // namespace estampor::test
