// A desktop without a notification area: the window must stay reachable.

#include "tests/shell/ShellFixture.h"

#include <QLabel>
#include <QTimer>
#include <QWindow>

namespace estampor::test {
namespace {

using NoTray = ShellFixture;

TEST_F(NoTray, TheStartUpShowLeavesTheWindowVisibleSaysWhyAndKeepsATaskbarButton) {
    CreateWindow();
    EXPECT_TRUE(window_->NoNotificationArea);
    window_->show();
    ASSERT_TRUE(WaitUntil([&] { return window_->Timer1->isActive(); }));
    ASSERT_TRUE(WaitUntil([&] { return !window_->Timer1->isActive(); }, 60000));

    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isEnabled());
    ASSERT_NE(window_->NoTrayNotice, nullptr);
    EXPECT_TRUE(window_->NoTrayNotice->isVisible());
    EXPECT_TRUE(window_->NoTrayNotice->text().contains(QStringLiteral("zone de notification")));
    EXPECT_FALSE(NetWmState(window_->winId()).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));

    // The hide command minimises instead of making the program unreachable.
    window_->ReduitClick();
    EXPECT_TRUE(WaitUntil([&] { return window_->isMinimized(); }));
    EXPECT_TRUE(window_->isVisible());
}

} // namespace
} // namespace estampor::test
