// A desktop without a notification area: the window must stay reachable.

#include "tests/support/FindWidget.h"
#include "tests/support/ShellFixture.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <sys/types.h>

namespace estampor::test {
namespace {

using NoTray = ShellFixture;

TEST_F(NoTray, TheStartUpShowLeavesTheWindowVisibleSaysWhyAndKeepsATaskbarButton) {
    CreateWindow();
    EXPECT_FALSE(window_->HasNotificationArea());
    window_->show();
    ASSERT_TRUE(WaitUntil([&] { return test::StartupShowTimer(*window_)->isActive(); }));
    ASSERT_TRUE(WaitUntil([&] { return !test::StartupShowTimer(*window_)->isActive(); }, 60000));

    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isEnabled());
    ASSERT_NE(window_->NoTrayNotice(), nullptr);
    EXPECT_TRUE(window_->NoTrayNotice()->isVisible());
    EXPECT_TRUE(window_->NoTrayNotice()->text().contains(QStringLiteral("zone de notification")));
    EXPECT_FALSE(NetWmState(window_->winId()).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));

    // The hide command minimises instead of making the program unreachable.
    window_->HideCommand();
    EXPECT_TRUE(WaitUntil([&] { return window_->isMinimized(); }));
    EXPECT_TRUE(window_->isVisible());
}

// A screen reader reaches the notice and its command from the keyboard, and reads them.
TEST_F(NoTray, TheNoticeAndItsCommandAreNamedAndComeAfterThePreviewInTheTabOrder) {
    CreateWindow();
    ASSERT_NE(window_->NoTrayNotice(), nullptr);
    auto* command = window_->NoTrayNotice()->findChild<QPushButton*>();
    ASSERT_NE(command, nullptr);
    const auto spoken = [](QWidget* widget, QAccessible::Text text) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible != nullptr ? accessible->text(text) : QString();
    };
    EXPECT_EQ(spoken(window_->NoTrayNotice(), QAccessible::Name),
              QStringLiteral("Pas de zone de notification"));
    EXPECT_EQ(spoken(window_->NoTrayNotice(), QAccessible::Description), window_->NoTrayNotice()->text());
    EXPECT_EQ(spoken(command, QAccessible::Name), QStringLiteral("Capturer l'écran"));
    EXPECT_FALSE(spoken(command, QAccessible::Description).isEmpty());
    // The next stop for Tab after the preview.
    QWidget* next = window_->Preview()->nextInFocusChain();
    while (next != window_->Preview() && (next->focusPolicy() & Qt::TabFocus) == 0) {
        next = next->nextInFocusChain();
    }
    EXPECT_EQ(next, command);
}

// Without a tray nothing could start a grab; the notice now offers it, and the window steps
// aside for it, since it would otherwise be in the middle of the picture.
TEST_F(NoTray, TheNoticesCommandGrabsTheScreenWithoutTheWindowInThePicture) {
    NoiseWindow noise(5);
    ASSERT_NO_FATAL_FAILURE(noise.ShowAndSettle());
    const Bitmap24 withoutWindow = SettledRoot();
    CreateWindow();
    ASSERT_FALSE(window_->HasNotificationArea());
    window_->show();
    ASSERT_TRUE(WaitUntil([&] { return test::StartupShowTimer(*window_)->isActive(); }));
    window_->StartupShowEnded(); // the start-up show cut short; without a tray the window stays
    ASSERT_TRUE(window_->isVisible());
    window_->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return window_->isActiveWindow(); }));

    ASSERT_NE(window_->NoTrayNotice(), nullptr);
    EXPECT_TRUE(window_->NoTrayNotice()->text().contains(QStringLiteral("« Capturer l'écran »")))
        << "the notice does not tell how to grab";
    auto* command = window_->NoTrayNotice()->findChild<QPushButton*>();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), QStringLiteral("Capturer l'écran"));
    ASSERT_TRUE(command->isVisible());
    // The command lies inside the window and inside the notice, where the user sees it.
    const QRect onScreen(command->mapTo(window_.get(), QPoint(0, 0)), command->size());
    EXPECT_TRUE(window_->rect().contains(onScreen));
    EXPECT_TRUE(window_->NoTrayNotice()->geometry().contains(onScreen));
    ASSERT_FALSE(FirstDifference(SettledRoot(), withoutWindow).isEmpty())
        << "the window is not on the screen";

    // A real click of the pointer, as a user's.
    const QPoint centre = command->mapToGlobal(command->rect().center());
    const ToolResult click =
        RunTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()),
                 QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(click.exitCode, 0);
    ASSERT_TRUE(WaitUntil([&] { return state_.Image.HasImage(); })) << "the command did not grab";
    QString difference = FirstDifference(*state_.Image.CapturedImage(), withoutWindow);
    EXPECT_TRUE(difference.isEmpty()) << "the window is in the picture: " << difference.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return window_->isVisible(); })) << "the window did not come back";
    ASSERT_TRUE(WaitUntil([&] { return !FirstDifference(SettledRoot(), withoutWindow).isEmpty(); }));

    // Again with the window manager held still, so that its frame stays on the screen after the
    // window is hidden: the grab waits for the frame to go, however long that takes. (Clicks
    // would wait for the stopped window manager too, so the command is pressed from here.)
    const std::weak_ptr<Bitmap24> first = state_.Image.CapturedImage();
    const pid_t windowManager = static_cast<pid_t>(qEnvironmentVariableIntValue("ESTAMPOR_TEST_WM_PID"));
    ASSERT_GT(windowManager, 0);
    ASSERT_EQ(::kill(windowManager, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{windowManager};
    command->click();
    EXPECT_FALSE(WaitUntil([&] { return first.expired(); }, 1500))
        << "grabbed while the frame was on the screen";
    ASSERT_EQ(::kill(windowManager, SIGCONT), 0);
    ASSERT_TRUE(WaitUntil([&] { return first.expired() && state_.Image.HasImage(); }))
        << "the command did not grab";
    difference = FirstDifference(*state_.Image.CapturedImage(), withoutWindow);
    EXPECT_TRUE(difference.isEmpty()) << "the frame is in the picture: " << difference.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return window_->isVisible(); })) << "the window did not come back";
}

} // namespace
} // namespace estampor::test
