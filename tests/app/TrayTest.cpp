// Start-up show, tray commands, stacking hints and close of an in-process MainWindow on a real
// X server with a window manager and a tray host.

#include "platform/Messages.h"
#include "platform/TerminationSignals.h"
#include "tests/support/FindWidget.h"
#include "tests/support/ShellFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace estampor::test {
namespace {

constexpr auto kTitle = "Estampor par Valmontin (V3.8 Multi-écrans)";

class Tray : public ShellFixture {
  protected:
    // Points the settings at a folder that cannot be made: its path is a regular file, which
    // fails even for root (who ignores permissions). Returns that path.
    QString UnwritableSettingsFolder() {
        QFile blocker(config_.filePath(QStringLiteral("not-a-folder")));
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        settingsPath_ = blocker.fileName() + QStringLiteral("/estampor.ini");
        return blocker.fileName();
    }
    // Every box the window shows goes into `boxes`, answered "no".
    void RecordBoxes(std::vector<platform::BoxRecord>& boxes) {
        onBox_ = [&boxes](const platform::BoxRecord& box) {
            boxes.push_back(box);
            return false;
        };
    }

    // Clicks our icon and waits until the tray icon has reported `last` (the final report of
    // that click), so that whatever the click does has been done.
    void ClickIcon(int button, QSystemTrayIcon::ActivationReason last, int repeat = 1) {
        const unsigned long icon = OurTrayIcon();
        ASSERT_NE(icon, 0u);
        // Two presses closer than the double-click interval are one double-click; a test that
        // means two clicks lets the interval pass first.
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;
        if (sinceLastClick_.isValid()) {
            WaitUntil([&] { return sinceLastClick_.elapsed() > interval; }, interval + 1000);
        }
        QSignalSpy spy(window_->Tray(), &QSystemTrayIcon::activated);
        Connectionless move(icon);
        const ToolResult click =
            RunTool(QStringLiteral("xdotool"),
                    {QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                     QStringLiteral("--delay"), QStringLiteral("60"), QString::number(button)});
        ASSERT_EQ(click.exitCode, 0);
        ASSERT_TRUE(WaitUntil([&] {
            return !spy.isEmpty() && spy.last().at(0).value<QSystemTrayIcon::ActivationReason>() == last;
        })) << "the icon never reported the click";
        sinceLastClick_.start();
        reasons_.clear();
        for (const QList<QVariant>& call : spy) {
            reasons_.push_back(call.at(0).value<QSystemTrayIcon::ActivationReason>());
        }
    }

    // Puts the pointer over the icon before a click.
    struct Connectionless {
        explicit Connectionless(unsigned long icon) {
            const ToolResult move = RunTool(
                QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                            QString::number(icon), QStringLiteral("8"), QStringLiteral("8")});
            EXPECT_EQ(move.exitCode, 0);
        }
    };

    std::vector<QSystemTrayIcon::ActivationReason> reasons_;
    QElapsedTimer sinceLastClick_;
};

TEST_F(Tray, TheStartUpShowIsDisabledAndHidesAboutFourSecondsAfterActivation) {
    CreateWindow();
    window_->show();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isEnabled());
    QElapsedTimer sinceStart;
    ASSERT_TRUE(WaitUntil([&] { return test::StartupShowTimer(*window_)->isActive(); }))
        << "the start-up timer never started";
    sinceStart.start();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isEnabled()) << "the start-up show takes no input";
    // Mapped on the server, not only in Qt's view.
    EXPECT_FALSE(WindowsTitled(QString::fromUtf8(kTitle), true).empty());
    ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }, 60000));
    // The poll sees the timer a little after it started, so allow the poll's own delay.
    EXPECT_GE(sinceStart.elapsed(), 3800);
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_TRUE(WaitUntil([&] { return WindowsTitled(QString::fromUtf8(kTitle), true).empty(); }));
    EXPECT_FALSE(state_.Image.HasImage());
}

TEST_F(Tray, CreatingTheWindowEmptiesTheClipboardWhoeverHeldIt) {
    ASSERT_TRUE(CopyTextWithXclip("held by another program"));
    ASSERT_TRUE(WaitUntil([&] { return PasteTextWithXclip() == "held by another program"; }));

    CreateWindow();

    // An emptied clipboard has no owner: xclip fails rather than printing nothing.
    const QStringList paste{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")};
    EXPECT_TRUE(WaitUntil([&] {
        const ToolResult result = RunTool(QStringLiteral("xclip"), paste);
        return result.finished && result.exitCode != 0 && result.out.isEmpty();
    })) << "the clipboard still holds the old text";
    EXPECT_FALSE(state_.Image.HasImage());
}

TEST_F(Tray, LeftPressTogglesTheWindowOnceEvenForADoubleClickAndOtherButtonsDoNothing) {
    CreateWindow();
    ASSERT_NO_FATAL_FAILURE(MakeResident());

    ASSERT_NO_FATAL_FAILURE(ClickIcon(1, QSystemTrayIcon::Trigger));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return window_->isActiveWindow(); })) << "shown but not brought to the front";

    ASSERT_NO_FATAL_FAILURE(ClickIcon(1, QSystemTrayIcon::Trigger));
    EXPECT_FALSE(window_->isVisible());

    // Press, release, double-click: the icon reports Trigger then DoubleClick; one toggle.
    ASSERT_NO_FATAL_FAILURE(ClickIcon(1, QSystemTrayIcon::DoubleClick, 2));
    EXPECT_EQ(std::count(reasons_.begin(), reasons_.end(), QSystemTrayIcon::Trigger), 1);
    EXPECT_TRUE(window_->isVisible());

    ASSERT_NO_FATAL_FAILURE(ClickIcon(2, QSystemTrayIcon::MiddleClick));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(state_.Image.HasImage());
}

TEST_F(Tray, ARightPressDuringTheStartUpShowGrabsButTheTimerStillHidesTheWindow) {
    CreateWindow();
    window_->show();
    ASSERT_TRUE(WaitUntil([&] { return test::StartupShowTimer(*window_)->isActive(); }));
    ASSERT_NO_FATAL_FAILURE(ClickIcon(3, QSystemTrayIcon::Context));
    EXPECT_TRUE(state_.Image.HasImage());
    EXPECT_TRUE(window_->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !test::StartupShowTimer(*window_)->isActive(); }, 60000));
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_TRUE(state_.Image.HasImage()) << "hiding keeps the image";
}

TEST_F(Tray, ALeftPressDuringTheStartUpShowHidesAtOnceAndTheTimerStillEnables) {
    CreateWindow();
    window_->show();
    ASSERT_TRUE(WaitUntil([&] { return test::StartupShowTimer(*window_)->isActive(); }));
    ASSERT_NO_FATAL_FAILURE(ClickIcon(1, QSystemTrayIcon::Trigger));
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(window_->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !test::StartupShowTimer(*window_)->isActive(); }, 60000));
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_FALSE(window_->isVisible());
}

// The window never has a taskbar button, and stays on top as the settings say, at every showing.
TEST_F(Tray, TheWindowSkipsTheTaskbarAndStaysOnTopAsTheSettingsSay) {
    struct Case {
        QStringList ini;
        bool above;
    };
    const Case cases[] = {{{}, true},
                          {{QStringLiteral("[Flag]"), QStringLiteral("Toujours_premier_plan=0")}, false},
                          {{QStringLiteral("[flag]"), QStringLiteral("TOUJOURS_PREMIER_PLAN=1")}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini.join(QLatin1Char(' ')).toStdString());
        QFile::remove(SettingsPath());
        CreateWindow(c.ini);
        for (int showing = 0; showing < 2; ++showing) {
            window_->show();
            ASSERT_TRUE(WaitUntil([&] { return window_->windowHandle()->isExposed(); }));
            QStringList states;
            // The window manager sets its own states on the frame soon after mapping.
            EXPECT_TRUE(WaitUntil([&] {
                states = NetWmState(window_->winId());
                return states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
                       states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER")) &&
                       states.contains(QStringLiteral("_NET_WM_STATE_ABOVE")) == c.above;
            })) << "showing "
                << showing << ": " << states.join(QLatin1Char(' ')).toStdString();
            window_->hide();
            // The window manager erases a window's states when it lets go of it: the next showing
            // waits for that, or its states could be erased after it set them.
            ASSERT_TRUE(WaitUntil([&] {
                return !window_->windowHandle()->isExposed() && WithdrawnByTheWindowManager(window_->winId());
            }));
        }
        window_.reset();
    }
}

TEST_F(Tray, TheOrientationButtonsFollowTheSettingsAndAreWrittenBackAtTheClose) {
    CreateWindow({QStringLiteral("[Flag]"), QStringLiteral("Paysage=0")});
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    ASSERT_NO_THROW(test::FindButton(*window_, "PortraitButton"));
    EXPECT_TRUE(test::FindButton(*window_, "PortraitButton")->isChecked());
    EXPECT_FALSE(test::FindButton(*window_, "LandscapeButton")->isChecked());
    test::FindButton(*window_, "LandscapeButton")->click();
    ASSERT_TRUE(window_->OrderlyClose());
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\r\nPaysage=1\r\n")) << text.constData();
}

TEST_F(Tray, ClosingWritesTheSettingsFreesTheImageAndRemovesTheIcon) {
    CreateWindow();
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    ASSERT_NE(OurTrayIcon(), 0u);
    state_.Image.Replace(std::make_shared<Bitmap24>(4, 4));
    const std::weak_ptr<Bitmap24> image = state_.Image.CapturedImage();

    EXPECT_TRUE(window_->close());

    EXPECT_TRUE(QFile::exists(SettingsPath()));
    EXPECT_FALSE(state_.Image.HasImage());
    EXPECT_TRUE(image.expired());
    EXPECT_EQ(window_->Tray(), nullptr);
    EXPECT_TRUE(WaitUntil([] { return TrayIconWindows().empty(); })) << "the icon stayed in the tray";
    // Written once: a session end after the close does not write again.
    ASSERT_TRUE(QFile::remove(SettingsPath()));
    window_->SessionEnding();
    EXPECT_FALSE(QFile::exists(SettingsPath()));
}

TEST_F(Tray, ASettingsFileThatCannotBeWrittenAbandonsTheCloseAndKeepsEverything) {
    const QString folder = UnwritableSettingsFolder();
    ASSERT_FALSE(HasFailure());
    std::vector<platform::BoxRecord> boxes;
    RecordBoxes(boxes);
    CreateWindow();
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    window_->show();
    state_.Image.Replace(std::make_shared<Bitmap24>(4, 4));

    EXPECT_FALSE(window_->close());

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, platform::BoxKind::Error);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Estampor V3.8 Multi-ecrans"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Impossible d'écrire dans %1/estampor.ini.").arg(folder));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(state_.Image.HasImage());
    EXPECT_NE(window_->Tray(), nullptr);
    EXPECT_NE(OurTrayIcon(), 0u);

    // The next attempt starts again and succeeds once the folder can be written.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/estampor.ini")));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Tray, TheSessionsQuitRequestEndsWithoutAskingTheWindowWhileTheUsersCloseStillAsks) {
    UnwritableSettingsFolder();
    ASSERT_FALSE(HasFailure());
    std::vector<platform::BoxRecord> boxes;
    RecordBoxes(boxes);
    CreateWindow();
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    window_->show();
    int requests = 0;
    bool saved = true;
    platform::OnQuitRequest(window_.get(), [&] {
        ++requests;
        saved = window_->SessionEnding();
    });

    // What the session manager's end of the session delivers to the application.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);

    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(boxes.empty()) << "the window was asked to close";
    EXPECT_TRUE(window_->isVisible());

    // The user's own close still shows the error and is abandoned.
    EXPECT_FALSE(window_->close());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, platform::BoxKind::Error);
    EXPECT_TRUE(window_->isVisible());
}

// Only a status-notifier host gets the icon's menu: on an XEmbed tray a menu would take the
// right press that grabs.
TEST_F(Tray, AnXEmbedTrayIconHasNoMenuAndItsRightPressStillGrabs) {
    CreateWindow();
    ASSERT_NO_FATAL_FAILURE(MakeResident());
    EXPECT_EQ(window_->Tray()->contextMenu(), nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickIcon(3, QSystemTrayIcon::Context));
    EXPECT_TRUE(WaitUntil([&] { return state_.Image.HasImage() && window_->isVisible(); }))
        << "the right press did not grab";
}

} // namespace
} // namespace estampor::test
