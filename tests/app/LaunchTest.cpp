// The estampor binary started as a user would from a terminal, a menu or a keyboard shortcut
// while another copy runs or not: --help, --version, --capture, --show, a plain second start,
// many starts at once and what a killed copy leaves behind.

#include "platform/InstanceChannel.h"
#include "platform/SingleInstance.h"
#include "tests/support/ProgramProcesses.h"
#include "tests/support/ShellTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace estampor::test {
namespace {

// Drives real processes on a live X session and judges them by what can be seen from outside: exit
// codes, printed text, windows by title, tray icons, the clipboard and files. A typical test
// brings up a first copy through StartResident, puts a known text on the clipboard, starts a
// second process with an option and waits for it to end. It then checks which of the two acted.
// Screen, clipboard and tray are shared by all copies, so reference pictures and the clipboard
// text must be in place before the start under test.
const QString& kTitle = kProgramTitle;

// The rows above the tray (the bottom 32 rows, where our own icon comes and goes).
Bitmap24 AboveTheTray(const Bitmap24& picture) {
    // Needs a picture taller than 32 rows. One 768 rows high gives rows 0 to 735.
    Bitmap24 top(picture.Width(), picture.Height() - 32);
    for (std::int32_t y = 0; y < top.Height(); ++y) {
        // Copied row by row at 3 bytes a pixel, so nothing is assumed about how rows follow each
        // other in memory.
        std::memcpy(top.Row(y), picture.Row(y), static_cast<std::size_t>(top.Width()) * 3);
    }
    return top;
}

class Launch : public ProgramProcesses {
  protected:
    bool AllFinished(std::size_t from) const {
        for (std::size_t i = from; i < processes_.size(); ++i) {
            if (!Finished(*processes_[i])) {
                return false;
            }
        }
        return true;
    }
    // Counts over every process the test has started, not just the latest ones, so copies from an
    // earlier round must be dead before the result means anything.
    std::size_t Running() const {
        std::size_t running = 0;
        for (const auto& process : processes_) {
            running += Finished(*process) ? 0 : 1;
        }
        return running;
    }

    // Starts a first copy and waits for its start-up show to end: window hidden, icon shown.
    QProcess& StartResident() {
        QProcess& first = Start();
        // The order of the waits matters: before the window first appears, "no visible window" is
        // already true, and waiting for that alone would return too early. These are EXPECT checks
        // because ASSERT cannot be used in a function that returns a value; after a failure the
        // test goes on with the process it has.
        EXPECT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).size() == 1; }, 60000))
            << "the start-up show did not appear";
        EXPECT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).empty(); }, 60000))
            << "the start-up show did not end";
        EXPECT_TRUE(WaitUntil([] { return TrayIconWindows().size() == 1; }));
        return first;
    }

    QStringList RuntimeFiles() const {
        return QDir(runtime_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }
    std::string ChannelPath() const {
        // The key is taken from this test process, so the path matches a started copy's socket
        // only while both use the same display. The platform:: prefix is needed because this
        // method hides the function of the same name.
        return platform::ChannelPath(runtime_.path().toStdString(),
                                     platform::InstanceLock::CurrentDisplayKey());
    }
};

TEST_F(Launch, HelpAndVersionPrintAndEndWithoutWindowIconOrLockAndLeaveARunningCopyAlone) {
    struct Case {
        QString option;
        QByteArray printedStart;
    };
    // Only the start of the output is compared, so the rest of the help may change freely. The
    // version is written out here and has to follow the program's.
    const Case cases[] = {{QStringLiteral("--help"), "Utilisation : estampor "},
                          {QStringLiteral("--version"), "Estampor 3.8\n"}};
    // No copy running: nothing is made, not even the lock's files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.toStdString());
        QProcess& program = Start({c.option});
        ASSERT_TRUE(WaitUntil([&] { return Finished(program); }, 30000));
        EXPECT_TRUE(EndedWith(program, 0));
        // Reading empties the process's buffer, so the output is kept for both the check and its
        // failure message.
        const QByteArray printed = program.readAllStandardOutput();
        EXPECT_TRUE(printed.startsWith(c.printedStart)) << printed.constData();
        EXPECT_TRUE(RuntimeFiles().isEmpty()) << RuntimeFiles().join(QLatin1Char(' ')).toStdString();
        // With false, hidden windows count too; with true, only those on the screen do.
        EXPECT_TRUE(WindowsTitled(kTitle, false).empty());
        EXPECT_TRUE(TrayIconWindows().empty());
    }
    // A copy running: it is not touched.
    QProcess& first = StartResident();
    // A grab would replace this text, so finding it unchanged at the end shows that neither option
    // caused one.
    ASSERT_TRUE(CopyTextWithXclip("sentinel"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.toStdString());
        QProcess& program = Start({c.option});
        ASSERT_TRUE(WaitUntil([&] { return Finished(program); }, 30000));
        EXPECT_TRUE(EndedWith(program, 0));
        EXPECT_TRUE(program.readAllStandardOutput().startsWith(c.printedStart));
    }
    EXPECT_TRUE(WindowsTitled(kTitle, true).empty()) << "the running copy's window was shown";
    EXPECT_EQ(WindowsTitled(kTitle, false).size(), 1u);
    EXPECT_EQ(TrayIconWindows().size(), 1u);
    EXPECT_EQ(PasteTextWithXclip(), "sentinel");
    EXPECT_FALSE(Finished(first));
}

TEST_F(Launch, CaptureMakesTheRunningCopyGrabAndShowItsWindow) {
    QProcess& first = StartResident();
    ASSERT_TRUE(CopyTextWithXclip("sentinel"));
    // Taken once the window is hidden and the icon is in place, so the whole screen can be
    // compared, tray included.
    const Bitmap24 screen = RootByXwd();

    QProcess& capture = Start({QStringLiteral("--capture")});
    // The second process must end by itself, as the grab and the window belong to the first copy.
    ASSERT_TRUE(WaitUntil([&] { return Finished(capture); }, 60000));
    EXPECT_TRUE(EndedWith(capture, 0));

    // The text put there before offers no image/png, so this target can only come from a new grab.
    ASSERT_TRUE(WaitUntil([] { return ClipboardTargets().contains(QStringLiteral("image/png")); }, 30000))
        << "the running copy did not grab";
    const QImage picture = ClipboardPicture();
    ASSERT_FALSE(picture.isNull());
    // An empty string means that no pixel differs.
    EXPECT_EQ(FirstDifference(FromQImage(picture), screen), QString()) << "not the screen as it was";
    EXPECT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }))
        << "its window was not shown";
    EXPECT_EQ(TrayIconWindows().size(), 1u);
    EXPECT_FALSE(Finished(first));
    EXPECT_FALSE(QFile::exists(config_.filePath(QStringLiteral("estampor.ini"))));
}

TEST_F(Launch, CaptureWithNoCopyRunningStartsOneThatGrabsOnceItsStartUpIsOver) {
    // Taken before the program runs, so its tray icon is missing here but may be in the grab. That
    // is why only the rows above the tray are compared.
    const Bitmap24 before = RootByXwd();
    ASSERT_TRUE(CopyTextWithXclip("sentinel"));
    QProcess& program = Start({QStringLiteral("--capture")});
    // The start-up show first, then the grab: the show's window is not in the picture.
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }, 60000));
    ASSERT_TRUE(WaitUntil([] { return ClipboardTargets().contains(QStringLiteral("image/png")); }, 60000))
        << "no grab after the start-up";
    EXPECT_FALSE(Finished(program)) << "the copy that grabbed did not stay";
    const QImage picture = ClipboardPicture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(FirstDifference(AboveTheTray(FromQImage(picture)), AboveTheTray(before)), QString());
    EXPECT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }))
        << "the picture is not shown";
    EXPECT_EQ(WindowsTitled(kTitle, false).size(), 1u);
}

TEST_F(Launch, ShowShowsTheRunningCopysWindowOrStartsOneWhoseWindowStays) {
    QProcess& first = StartResident();
    ASSERT_TRUE(CopyTextWithXclip("sentinel"));
    QProcess& show = Start({QStringLiteral("--show")});
    ASSERT_TRUE(WaitUntil([&] { return Finished(show); }, 60000));
    EXPECT_TRUE(EndedWith(show, 0));
    EXPECT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }))
        << "the window was not shown";
    // Showing the window must not grab: the clipboard still holds the text.
    EXPECT_EQ(PasteTextWithXclip(), "sentinel");
    first.kill();
    ASSERT_TRUE(WaitUntil([&] { return Finished(first); }));
    // The killed copy's window was visible. Were it still there, the next wait for one visible
    // window would be met by it and not by the new copy's.
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, false).empty(); }));

    QProcess& started = Start({QStringLiteral("--show")});
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }, 60000));
    // Well past the start-up show's four seconds, the window asked for is still there.
    QElapsedTimer sinceShown;
    sinceShown.start();
    // Used as a plain delay: the condition turns true after 8 seconds, before the 9 second limit,
    // and the result is not needed.
    WaitUntil([&] { return sinceShown.elapsed() > 8000; }, 9000);
    EXPECT_EQ(WindowsTitled(kTitle, true).size(), 1u) << "the window asked for went to the tray";
    EXPECT_FALSE(Finished(started));
}

// A plain start, --capture and --show, twenty of each at once, with no copy running and then
// with one: exactly one resident copy is left each time, and every other start ended with 0.
TEST_F(Launch, TwentyStartsAtOnceOfEachKindLeaveExactlyOneResidentCopy) {
    const QStringList kinds[] = {{}, {QStringLiteral("--capture")}, {QStringLiteral("--show")}};
    for (const QStringList& kind : kinds) {
        SCOPED_TRACE(kind.join(QLatin1Char(' ')).toStdString());
        for (bool withRunningCopy : {false, true}) {
            SCOPED_TRACE(withRunningCopy ? "a copy running" : "no copy running");
            // Start of this round's processes, the resident copy included, whereas burst below
            // marks the first of the twenty. In the first round both are 0; in the second, first
            // is 20 and burst is 21.
            const std::size_t first = processes_.size();
            if (withRunningCopy) {
                StartResident();
            }
            const std::size_t burst = processes_.size();
            for (int i = 0; i < 20; ++i) {
                Start(kind);
            }
            // Zero running copies also end this wait, so that the next check can report "no copy
            // left" at once instead of after two minutes.
            ASSERT_TRUE(WaitUntil([&] { return Running() <= 1 && processes_.size() - burst == 20; }, 120000))
                << Running() << " copies still running";
            ASSERT_TRUE(WaitUntil([&] { return Running() == 1; }, 1000)) << "no copy left running";
            std::size_t endedWithZero = 0;
            for (std::size_t i = first; i < processes_.size(); ++i) {
                endedWithZero += Finished(*processes_[i]) && EndedWith(*processes_[i], 0) ? 1 : 0;
            }
            // All but the survivor: 20 - 0 - 1 = 19 without a running copy, 41 - 20 - 1 = 20 with
            // one.
            EXPECT_EQ(endedWithZero, processes_.size() - first - 1);
            EXPECT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, false).size() == 1; }));
            EXPECT_TRUE(WaitUntil([] { return TrayIconWindows().size() == 1; }));
            for (std::size_t i = first; i < processes_.size(); ++i) {
                // Clears the survivor so that the next round starts with no copy and Running()
                // counts only its own. For those already ended, both calls do nothing.
                processes_[i]->kill();
                processes_[i]->waitForFinished(10000);
            }
            ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, false).empty(); }));
            ASSERT_TRUE(WaitUntil([] { return TrayIconWindows().empty(); }));
        }
    }
}

TEST_F(Launch, TheSocketOfAKilledCopyBlocksNothing) {
    QProcess& killed = StartResident();
    // Checked while the copy lives, to prove that the path is the right one before the same check
    // is made after the kill.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(ChannelPath())));
    killed.kill();
    ASSERT_TRUE(WaitUntil([&] { return Finished(killed); }));
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, false).empty(); }));
    ASSERT_TRUE(QFile::exists(QString::fromStdString(ChannelPath()))) << "the killed copy left no socket";

    // Its socket accepts nobody: a request gets no copy, and a start runs.
    EXPECT_EQ(platform::SendRequest(ChannelPath(), "show", 2000), platform::RequestAnswer::NobodyListens);
    // The new copy has to come up fully despite the old socket file at its path; the capture below
    // then shows that it also receives requests.
    QProcess& next = StartResident();
    EXPECT_FALSE(Finished(next));
    ASSERT_TRUE(CopyTextWithXclip("sentinel"));
    QProcess& capture = Start({QStringLiteral("--capture")});
    ASSERT_TRUE(WaitUntil([&] { return Finished(capture); }, 60000));
    EXPECT_TRUE(EndedWith(capture, 0));
    EXPECT_TRUE(WaitUntil([] { return ClipboardTargets().contains(QStringLiteral("image/png")); }, 30000));
}

TEST_F(Launch, ACopyWithOtherArgumentsTakesNoRequestsSoCaptureSaysSo) {
    QProcess& beside = Start({QStringLiteral("encore")});
    // Hidden or visible, the window proves that this copy is up before the request is made.
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, false).size() == 1; }, 60000));
    QProcess& capture = Start({QStringLiteral("--capture")});
    ASSERT_TRUE(WaitUntil([&] { return Finished(capture); }, 60000));
    // Unlike the other captures, this one ends with 1 and explains itself on standard error,
    // without becoming a resident copy itself.
    EXPECT_TRUE(EndedWith(capture, 1));
    EXPECT_TRUE(capture.readAllStandardError().contains("arguments"));
    EXPECT_EQ(WindowsTitled(kTitle, false).size(), 1u) << "a second resident copy";
    EXPECT_FALSE(Finished(beside));
}

// Without a tray the window is always on the screen; a grab asked from outside (a keyboard
// shortcut) takes it out of the picture first. Runs in a session without trayer.
TEST_F(Launch, WithoutATrayCaptureKeepsTheWindowOutOfThePicture) {
    // Whether the variable is set decides; its value is not looked at.
    if (qEnvironmentVariableIsSet("ESTAMPOR_TEST_TRAY_PID")) {
        GTEST_SKIP() << "needs a session without a tray";
    }
    const Bitmap24 before = RootByXwd();
    // StartResident would fail here, since it waits for the window to hide and for a tray icon.
    QProcess& first = Start();
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }, 60000));
    ASSERT_TRUE(CopyTextWithXclip("sentinel"));
    QProcess& capture = Start({QStringLiteral("--capture")});
    ASSERT_TRUE(WaitUntil([&] { return Finished(capture); }, 60000));
    EXPECT_TRUE(EndedWith(capture, 0));
    ASSERT_TRUE(WaitUntil([] { return ClipboardTargets().contains(QStringLiteral("image/png")); }, 60000))
        << "the running copy did not grab";
    const QImage picture = ClipboardPicture();
    ASSERT_FALSE(picture.isNull());
    // The whole screen is compared with the one from before the program ran: with no tray there is
    // no icon to leave out, and a window still showing would differ.
    EXPECT_EQ(FirstDifference(FromQImage(picture), before), QString()) << "the window is in the picture";
    EXPECT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }))
        << "the window did not come back";
    EXPECT_FALSE(Finished(first));
}

} // namespace
} // namespace estampor::test
