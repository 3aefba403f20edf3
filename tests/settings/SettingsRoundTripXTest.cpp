// The dialogs inside the real main window on an X server, and options that outlive the program:
// changed in the configuration dialog, written at the close, read by a new run of the program.

#include "app/MainWindow.h"
#include "platform/Messages.h"
#include "settings/ConfigDialog.h"
#include "settings/DialogWidgets.h"
#include "settings/DimensionDialog.h"
#include "tests/settings/DialogDriver.h"
#include "tests/support/FindWidget.h"
#include "tests/support/ShellTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace estampor {
namespace {

using test::WhenModal;

// Gives each test its own configuration and runtime folders, so no settings file exists until the
// test or a close writes one. Both folders go away with the fixture, after the windows local to
// the test body.
class SettingsRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(runtime_.isValid());
        // Must come before the first window: the settings path follows XDG_CONFIG_HOME. A QProcess
        // hands on the environment of its parent, so the real program started by a test works on
        // the same estampor.ini as the windows made here.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }

    // A main window as the program makes it: created, settings loaded, shown and enabled.
    std::unique_ptr<MainWindow> StartWindow(AppState& state, platform::ShowBox boxes = {}) {
        // An empty boxes keeps the real message boxes; a given one stands in for them, so that a
        // test can record what the user is told.
        platform::Services services = platform::SystemServices();
        if (boxes) {
            services.MessageBoxes = std::move(boxes);
        }
        auto window = std::make_unique<MainWindow>(state, std::move(services));
        window->Initialise();
        window->show();
        // The start-up show hangs on a timer. Once the timer is seen running, the show is ended by
        // hand, which saves each test the full wait.
        EXPECT_TRUE(test::WaitUntil([&] { return test::StartupShowTimer(*window)->isActive(); }))
            << "start-up show never ran";
        window->StartupShowEnded(); // the start-up show, cut short
        window->show();
        // The tests click on the window next, so it has to be on screen first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // A file that is absent or cannot be opened reads as empty, so an empty result stands for
    // "nothing saved yet" as well.
    QByteArray SettingsFile() const {
        QFile file(config_.filePath("estampor.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir config_;
    QTemporaryDir runtime_;
};

// Uses lstat, which looks at the path itself and does not follow a link. A regular file written
// over the FIFO, or a path that is gone, gives false.
bool IsFifo(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Should a reader still be waiting on the FIFO after a while, gives it a writer (and so an end
// of file), so that a start that waits on it fails the test instead of hanging it.
class FifoRescue {
  public:
    explicit FifoRescue(const QString& fifo)
        : thread_([this, name = QFile::encodeName(fifo)] {
              // The destructor makes the future ready, which ends this wait at once. The 30
              // seconds run out only when the guarded start is still not over.
              if (stop_.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
                  return;
              }
              // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it, so
              // this thread cannot get stuck itself. An open that succeeds therefore proves that a
              // reader was waiting, and closing the writer gives that reader its end of file.
              const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
              if (writer >= 0) {
                  fired_ = true;
                  ::close(writer);
              }
          }) {}
    ~FifoRescue() {
        // Has to come before the join, which would otherwise last until the 30 seconds are over.
        stop_.set_value();
        thread_.join();
    }
    // The thread works on this very object through its captured pointer, so a copy would have no
    // thread of its own to stop.
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;

    bool Fired() const { return fired_; }

  private:
    std::promise<void> stop_;
    // Atomic because the test reads it while the thread may still be running.
    std::atomic<bool> fired_{false};
    // Declared last because members are built in declaration order: stop_ and fired_ must exist
    // before the thread that uses them starts.
    std::thread thread_;
};

TEST_F(SettingsRoundTrip, QualityFilterAndFooterSurviveARestartOfTheProgram) {
    // Kept beyond the first window, because the window of the separate program is later recognised
    // by this title.
    QString title;
    {
        AppState state;
        auto window = StartWindow(state);
        title = window->windowTitle();
        // The handler is set up before the click, because the click opens a modal dialog and comes
        // back only after the handler has closed it.
        WhenModal<ConfigDialog>([](ConfigDialog& d) {
            d.C_Facteur_JPEG->setFocus();
            // Typing replaces a selection; without it the digits would join the 100 already in the
            // field.
            d.C_Facteur_JPEG->selectAll();
            test::TypeText(d.C_Facteur_JPEG, "42");
            QTest::mouseClick(d.C_filtre->Item(5), Qt::LeftButton, {}, QPoint(6, 8)); // Lanczos3
            d.C_Texte_a_Imprimer->setFocus();
            test::TypeText(d.C_Texte_a_Imprimer, QStringLiteral("Bureau « 12 »"));
            QTest::mouseClick(d.OkButton, Qt::LeftButton);
        });
        QTest::mouseClick(test::FindButton(*window, "ConfigurationButton"), Qt::LeftButton);
        // OK changes the settings in memory at once, while the file waits for the close.
        EXPECT_EQ(state.Settings.Facteur_JPEG, 42);
        EXPECT_EQ(state.Settings.Filtre, ResampleFilter::Lanczos3);
        EXPECT_EQ(state.Settings.Texte_a_Imprimer, QStringLiteral("Bureau « 12 »"));
        EXPECT_TRUE(SettingsFile().isEmpty()) << "nothing is written before the close";
        window->close();
    }
    // The reference for the next step: the program's own write is compared with these bytes.
    const QByteArray afterClose = SettingsFile();
    // The line ends on both sides make the match cover a whole line, so Facteur_JPEG=420 would not
    // pass for 42.
    EXPECT_TRUE(afterClose.contains("\r\nFacteur_JPEG=42\r\n")) << afterClose.constData();
    EXPECT_TRUE(afterClose.contains("\r\nFiltre=5\r\n")) << afterClose.constData();
    EXPECT_TRUE(afterClose.contains("\r\nTexte_a_Imprimer=Bureau « 12 »\r\n")) << afterClose.constData();

    // The real program reads the file at its start and writes every key again when it ends:
    // the values come back unchanged only if it read them.
    QProcess program;
    program.setProgram(QStringLiteral(ESTAMPOR_PROGRAM));
    program.start();
    ASSERT_TRUE(program.waitForStarted(60000));
    // Waits for the window before ending the program, so that the end does not cut into the start.
    EXPECT_TRUE(test::WaitUntil([&] { return !test::WindowsTitled(title, true).empty(); }, 60000))
        << "the program never showed its window";
    program.terminate(); // a session end: the settings are written as at a close
    EXPECT_TRUE(test::WaitUntil([&] { return program.state() == QProcess::NotRunning; }, 60000));
    // On Unix terminate sends SIGTERM. A process that dies of the signal counts as a crash exit,
    // so a normal exit shows that the program caught it and ended by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // Had the program started from defaults, its write would hold Facteur_JPEG=100 and Filtre=2
    // here.
    EXPECT_EQ(SettingsFile(), afterClose);

    // And a new main window shows them in the dialog.
    AppState state;
    auto window = StartWindow(state);
    // These start values differ from the expected 42 and 5, so the checks also fail if the dialog
    // never came up.
    int shownQuality = 0;
    int shownFilter = -2;
    QString shownFooter;
    WhenModal<ConfigDialog>([&](ConfigDialog& d) {
        shownQuality = d.C_Facteur_JPEG->value();
        shownFilter = d.C_filtre->ItemIndex();
        shownFooter = d.C_Texte_a_Imprimer->text();
        // Escape leaves the dialog without applying anything; only its contents matter here.
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    QTest::mouseClick(test::FindButton(*window, "ConfigurationButton"), Qt::LeftButton);
    EXPECT_EQ(shownQuality, 42);
    EXPECT_EQ(shownFilter, 5);
    EXPECT_EQ(shownFooter, QStringLiteral("Bureau « 12 »"));
    window->close();
}

TEST_F(SettingsRoundTrip, ConfigurationOkAppliesTheStackingAndCancelLeavesIt) {
    AppState state;
    auto window = StartWindow(state);
    ASSERT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "on top by default";

    WhenModal<ConfigDialog>([](ConfigDialog& d) {
        // A check box reacts only on its mark and label, so the click aims near the left edge
        // instead of the middle of the widget.
        QTest::mouseClick(d.C_Toujours_premier_plan, Qt::LeftButton, {}, QPoint(6, 9));
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    QTest::mouseClick(test::FindButton(*window, "ConfigurationButton"), Qt::LeftButton);
    EXPECT_TRUE(state.Settings.Toujours_premier_plan);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // The same click again, this time confirmed. The box must have come back ticked: had the
    // cancelled click been kept, this one would tick it again and the checks below would fail.
    WhenModal<ConfigDialog>([](ConfigDialog& d) {
        QTest::mouseClick(d.C_Toujours_premier_plan, Qt::LeftButton, {}, QPoint(6, 9));
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
    });
    QTest::mouseClick(test::FindButton(*window, "ConfigurationButton"), Qt::LeftButton);
    EXPECT_FALSE(state.Settings.Toujours_premier_plan);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a window when its flags change, so the window has to be shown again after the
    // stacking is applied.
    EXPECT_TRUE(test::WaitUntil([&] { return window->isVisible(); })) << "the window stays shown";
    window->close();
}

TEST_F(SettingsRoundTrip, DimensionDialogKeepsThePersonnelButtonAndRepaintsThePreview) {
    AppState state;
    auto window = StartWindow(state);
    // The button chooses the custom size and opens the dialog.
    WhenModal<DimensionDialog>([](DimensionDialog& d) { QTest::mouseClick(d.CancelButton, Qt::LeftButton); });
    QTest::mouseClick(test::FindButton(*window, "CustomSizeButton"), Qt::LeftButton);
    // Cancel comes first, while the width is still the default 4.75; after a confirmed pass it
    // would be 12.5 already.
    for (bool confirm : {false, true}) {
        ASSERT_TRUE(test::FindButton(*window, "CustomSizeButton")->isChecked());
        // Set by hand, so that finding it false afterwards shows that the command led to a
        // repaint, in the cancelled pass too.
        window->Preview()->MarkReady = true;
        WhenModal<DimensionDialog>([confirm](DimensionDialog& d) {
            d.WidthEdit->setFocus();
            d.WidthEdit->selectAll();
            // Typed with a decimal comma, yet stored with a point: OK turns "12,5" into "12.5".
            test::TypeText(d.WidthEdit, "12,5");
            QTest::mouseClick(confirm ? d.OkButton : d.CancelButton, Qt::LeftButton);
        });
        window->CustomSizeCommand();
        EXPECT_TRUE(test::FindButton(*window, "CustomSizeButton")->isChecked())
            << "the scale mode stays custom";
        EXPECT_FALSE(window->Preview()->MarkReady) << "the preview was repainted";
        EXPECT_EQ(state.Settings.Largeur, confirm ? "12.5" : "4.75");
    }
    window->close();
}

// A FIFO at the settings path used to hold the start for ever in its open.
TEST_F(SettingsRoundTrip, AFifoAtTheSettingsPathGivesTheDefaultsIsSaidOnceAndIsNeverReplaced) {
    const QString path = config_.filePath("estampor.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Lives outside the block below because the window keeps a callback that writes into it.
    std::vector<platform::BoxRecord> boxes;
    const auto answer = [&](const platform::BoxRecord& box) {
        boxes.push_back(box);
        return false;
    };
    {
        AppState state;
        std::unique_ptr<MainWindow> window;
        {
            // Guards only the start. Fired is read inside the block, before the destructor stops
            // the thread.
            const FifoRescue rescue(path);
            window = StartWindow(state, answer);
            EXPECT_FALSE(rescue.Fired()) << "the start waited on the FIFO";
        }
        EXPECT_TRUE(test::WaitUntil([&] { return !boxes.empty(); })) << "the user was never told";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, platform::BoxKind::Plain);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Les réglages ne pourront pas être conservés : ") + path +
                                     QStringLiteral(" n'est pas un fichier ordinaire."));
        // Nothing could be read, so these are the defaults: quality 100, the Hermite filter and
        // landscape.
        EXPECT_EQ(state.Settings.Facteur_JPEG, 100);
        EXPECT_EQ(state.Settings.Filtre, ResampleFilter::Hermite);
        EXPECT_TRUE(test::FindButton(*window, "LandscapeButton")->isChecked());

        EXPECT_FALSE(window->close()) << "the close cannot save";
        ASSERT_EQ(boxes.size(), 2u) << "said once; the close adds only its own error";
        EXPECT_EQ(boxes[1].kind, platform::BoxKind::Error);
        EXPECT_EQ(boxes[1].text, QStringLiteral("Impossible d'écrire dans ") + path + QStringLiteral("."));
        EXPECT_TRUE(IsFifo(path));

        // With the FIFO out of the way the path can be written again, and the same window that
        // refused to close now does.
        ASSERT_TRUE(QFile::remove(path));
        EXPECT_TRUE(window->close());
    }
}

TEST_F(SettingsRoundTrip, TheProgramStartsWithAFifoAtTheSettingsPath) {
    const QString path = config_.filePath("estampor.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    AppState state;
    // This window serves only to learn the title; it is neither initialised nor shown.
    const QString title = MainWindow(state, platform::SystemServices()).windowTitle();

    QProcess program;
    program.setProgram(QStringLiteral(ESTAMPOR_PROGRAM));
    program.start();
    ASSERT_TRUE(program.waitForStarted(60000));
    EXPECT_TRUE(test::WaitUntil([&] { return !test::WindowsTitled(title, true).empty(); }, 60000))
        << "the start waited on the FIFO";
    // The message is a second window, found by the application's title instead of the main
    // window's.
    EXPECT_TRUE(test::WaitUntil(
        [&] { return !test::WindowsTitled(platform::ApplicationTitle(), true).empty(); }, 60000))
        << "no message that the settings cannot be kept";
    // The settings cannot be saved, so the program is stopped outright.
    program.kill();
    // A killed process gets no chance to save, so the FIFO still in place tells about the start
    // alone.
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_TRUE(IsFifo(path));
}

} // namespace
} // namespace estampor
