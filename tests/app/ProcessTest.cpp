// The estampor binary as its own process on a real X server: single instance, copies with
// arguments, the close and the end of the session (signals, unwritable settings), a missing
// display and one that goes away.

#include "tests/support/ProgramProcesses.h"
#include "tests/support/ShellTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace estampor::test {
namespace {

// Starts the built program as child processes on an X server and judges it from outside: by exit
// code, error output, settings file, clipboard, and the windows and tray icons found on the
// display. A typical test prepares config_ or an environment, calls Start, polls with WaitUntil
// until the expected state is visible, acts through a signal, a close message or a click, then
// waits for the process to end before it reads the results. Each wait matters, since the program
// and the server run on their own time. PrivateDisplay redirects this process's DISPLAY, so the
// same window helpers then look at a server the test can end.
const QString& kTitle = kProgramTitle;

// The file a first close writes when no file existed.
const QByteArray kDefaultFile = "[Donnees]\r\nLargeur=4.75\r\nHauteur=4.75\r\nUnites=0\r\nFiltre=2\r\n"
                                "[Flag]\r\nImprime_Sans_Question=0\r\nImprime_Directement=0\r\nGarde_Image="
                                "0\r\nToujours_premier_plan=1\r\n"
                                "Paysage=1\r\nImprime_Heure=0\r\nLegende=1\r\nImprime_Date=0\r\nImprime_"
                                "Usager=0\r\nImprime_Ordinateur=0\r\n"
                                "Compteur_Auto=1\r\nMemorise_imprimante=0\r\nCompteur_Fichiers=1\r\n"
                                "[Valeur]\r\nFacteur_JPEG=100\r\nRepertoire_de_base=\r\n"
                                "[Texte]\r\nTexte_a_Imprimer=\r\nPosition_Impression=4\r\nImprimante=\r\n";

class Process : public ProgramProcesses {
  protected:
    // Waits for the first copy's start-up show to end: its window exists and is hidden.
    void WaitUntilResident(std::size_t windows = 1) {
        // Two phases are needed: an empty list of shown windows is also the state before the
        // program has mapped anything, so waiting for that alone would succeed at once. A failed
        // ASSERT here leaves only this function, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).size() == windows; }, 60000))
            << "the start-up show did not appear";
        ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).empty(); }, 60000))
            << "the start-up show did not end";
    }

    // A missing or unopenable file and an empty one both come back as an empty array, so tests
    // that care about absence ask QFile::exists. The file is opened without text mode, so the \r\n
    // endings are compared byte for byte.
    QByteArray SettingsFile() const {
        QFile file(config_.filePath(QStringLiteral("estampor.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A second start without arguments still ends at once with 0 and touches neither the
// clipboard nor the file, but first has the running copy show its window, so that a user who
// starts the program again sees it.
TEST_F(Process, ASecondCopyWithoutArgumentsShowsTheFirstsWindowAndTouchesNothingElse) {
    // The reference is used again after the second Start, so the fixture has to keep earlier
    // processes at the same address when it adds another.
    QProcess& first = Start();
    ASSERT_NO_FATAL_FAILURE(WaitUntilResident());
    // Set only once the first copy is resident. If the second copy wrote to the clipboard, the
    // word would be replaced and the paste further down would differ.
    ASSERT_TRUE(CopyTextWithXclip("sentinel"));

    QProcess& second = Start();
    ASSERT_TRUE(WaitUntil([&] { return Finished(second); }, 30000)) << "the second copy kept running";

    EXPECT_TRUE(EndedWith(second, 0)) << second.exitCode();
    EXPECT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }))
        << "the first copy's window was not shown";
    EXPECT_EQ(WindowsTitled(kTitle, false).size(), 1u) << "the second copy made a window";
    EXPECT_EQ(PasteTextWithXclip(), "sentinel");
    EXPECT_EQ(TrayIconWindows().size(), 1u);
    EXPECT_FALSE(Finished(first));
    // The running copy has not closed yet, so the absence of the file covers both copies: neither
    // the refused start nor showing the window may write settings.
    EXPECT_FALSE(QFile::exists(config_.filePath(QStringLiteral("estampor.ini"))));
}

// An argument lifts the single-instance rule. The proof is two windows and two tray icons at the
// same time with both processes still running, followed by a plain third copy that still has to
// give way.
TEST_F(Process, ACopyWithAnArgumentRunsBesideTheFirstWithItsOwnIcon) {
    QProcess& first = Start();
    ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, false).size() == 1; }, 60000));
    QProcess& second = Start({QStringLiteral("encore")});
    EXPECT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, false).size() == 2; }, 60000));
    EXPECT_TRUE(WaitUntil([&] { return TrayIconWindows().size() == 2; }, 60000));
    EXPECT_FALSE(Finished(first));
    EXPECT_FALSE(Finished(second));
    // And a plain copy started now is kept out by either of them.
    QProcess& third = Start();
    ASSERT_TRUE(WaitUntil([&] { return Finished(third); }, 30000));
    EXPECT_TRUE(EndedWith(third, 0));
}

// The two starts follow each other with no wait between them, so either copy may win. The test
// accepts both outcomes and repeats the race three times, because the result depends on timing.
TEST_F(Process, OfTwoCopiesStartedTogetherExactlyOneRuns) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess& a = Start();
        QProcess& b = Start();
        ASSERT_TRUE(WaitUntil([&] { return Finished(a) || Finished(b); }, 30000))
            << "both copies kept running";
        // The copy that has ended is taken as the loser and must have left with 0; the other one
        // is then held to owning the single window.
        QProcess& loser = Finished(a) ? a : b;
        QProcess& winner = Finished(a) ? b : a;
        EXPECT_TRUE(EndedWith(loser, 0));
        // The loser can be gone before the winner has created its window, so the count is polled
        // instead of read once.
        EXPECT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, false).size() == 1; }, 60000));
        EXPECT_FALSE(Finished(winner));
        winner.terminate();
        ASSERT_TRUE(WaitUntil([&] { return Finished(winner); }, 30000));
        // The next round again expects exactly one window. One left over from this round would be
        // counted there, so both the process and its window must be gone first.
        ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, false).empty(); }));
    }
}

TEST_F(Process, ACopyThatWasKilledDoesNotKeepTheNextOneOut) {
    QProcess& crashed = Start();
    ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, false).size() == 1; }, 60000));
    // On Unix QProcess::kill sends SIGKILL, which cannot be caught, so the program gets no chance
    // to release its claim to be the running copy.
    crashed.kill();
    ASSERT_TRUE(WaitUntil([&] { return Finished(crashed); }, 30000));
    // Without this wait the dead copy's window could satisfy the count of one below before the
    // next copy has made its own.
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, false).empty(); }));
    QProcess& next = Start();
    EXPECT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, false).size() == 1; }, 60000));
    EXPECT_FALSE(Finished(next));
}

TEST_F(Process, TheFirstCloseWithoutAFileWritesTheTwentyTwoDefaultLines) {
    QProcess& program = Start();
    ASSERT_NO_FATAL_FAILURE(WaitUntilResident());
    EXPECT_FALSE(QFile::exists(config_.filePath(QStringLiteral("estampor.ini"))))
        << "written before the close";
    // Asked with false because the window is hidden by now; the list of shown windows has just
    // been seen empty.
    const std::vector<unsigned long> windows = WindowsTitled(kTitle, false);
    ASSERT_EQ(windows.size(), 1u);

    SendDeleteWindow(windows.front());

    ASSERT_TRUE(WaitUntil([&] { return Finished(program); }, 30000)) << "the close did not end the program";
    EXPECT_TRUE(EndedWith(program, 0));
    // The 22 in the test's name are the key lines: 4 under Donnees, 13 under Flag, 2 under Valeur
    // and 3 under Texte. With the four section headers the file has 26 lines, and their order and
    // line endings must match too.
    EXPECT_EQ(SettingsFile(), kDefaultFile);
    EXPECT_TRUE(WaitUntil([] { return TrayIconWindows().empty(); }));
}

TEST_F(Process, AHandEditedFileKeepsItsUnknownLinesAndItsValuesThroughARun) {
    // The text mixes what a person might type: a comment line, a key in capitals with spaces
    // around its value, a section the program does not know, a blank line, and only some of the
    // known keys.
    const QByteArray edited =
        "; réglages de la salle 12\r\n[Donnees]\r\nFILTRE= 5 \r\n[Perso]\r\nclef=valeur\r\n"
        "\r\n[Flag]\r\nPaysage=0\r\nToujours_premier_plan=0\r\n";
    {
        // The inner block ends the QFile's life, which flushes and closes it before the program
        // starts and reads the file.
        QFile file(config_.filePath(QStringLiteral("estampor.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(edited);
    }
    QProcess& program = Start();
    ASSERT_NO_FATAL_FAILURE(WaitUntilResident());
    SendDeleteWindow(WindowsTitled(kTitle, false).front());
    ASSERT_TRUE(WaitUntil([&] { return Finished(program); }, 30000));
    EXPECT_TRUE(EndedWith(program, 0));

    const QByteArray written = SettingsFile();
    EXPECT_TRUE(written.startsWith("; réglages de la salle 12\r\n[Donnees]\r\n")) << written.constData();
    EXPECT_TRUE(written.contains("[Perso]\r\nclef=valeur\r\n")) << written.constData();
    // Values read, applied and written back: the filter, the orientation, the stacking.
    EXPECT_TRUE(written.contains("\r\nFILTRE=5\r\n") || written.contains("\r\nFiltre=5\r\n"))
        << written.constData();
    // The values in the edited file differ from the defaults (Paysage 0 against 1,
    // Toujours_premier_plan 0 against 1, Filtre 5 against 2), so a file rewritten from defaults
    // would fail these checks.
    EXPECT_TRUE(written.contains("\r\nPaysage=0\r\n")) << written.constData();
    EXPECT_TRUE(written.contains("\r\nToujours_premier_plan=0\r\n")) << written.constData();
    // Known keys that were absent must join the existing section. Appending a second [Flag] header
    // would make this count 2.
    EXPECT_EQ(written.count("\r\n[Flag]\r\n"), 1) << written.constData();
}

TEST_F(Process, TheEndOfTheSessionWritesTheSettingsAsACloseDoes) {
    QProcess& program = Start();
    // Waits only for the window to exist, not for the start-up show to end, so the signal may
    // arrive while the show is still running.
    ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, false).size() == 1; }, 60000));
    program.terminate(); // SIGTERM, as a session manager sends at logout
    ASSERT_TRUE(WaitUntil([&] { return Finished(program); }, 30000));
    EXPECT_TRUE(EndedWith(program, 0));
    EXPECT_EQ(SettingsFile(), kDefaultFile);
}

TEST_F(Process, ATerminationSignalEndsTheProgramEvenWhenTheSettingsCannotBeWritten) {
    // Root ignores permissions: a folder path that is a regular file fails for everybody.
    QFile blocker(config_.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A copy is changed, so the fixture's own environment_ keeps its valid settings folder.
    QProcessEnvironment environment = environment_;
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), blocker.fileName());
    // The expected line is built from the blocker's path: the program takes that path for a folder
    // and appends its file name, which cannot be opened below a regular file.
    const QByteArray failure =
        "estampor: Impossible d'écrire dans " + blocker.fileName().toUtf8() + "/estampor.ini\n";

    const struct {
        const char* name;
        int signal;
        bool shownFromTheTray; // else during the start-up show
    } cases[] = {{"SIGTERM, window shown from the tray", SIGTERM, true},
                 {"SIGHUP, start-up show", SIGHUP, false},
                 {"SIGINT, start-up show", SIGINT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess& program = Start({}, &environment);
        ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).size() == 1; }, 60000));
        if (c.shownFromTheTray) {
            ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).empty(); }, 60000));
            // The icon must be present before front() is taken, because front() on an empty list
            // is undefined.
            ASSERT_TRUE(WaitUntil([] { return TrayIconWindows().size() == 1; }));
            ASSERT_TRUE(ClickWindow(TrayIconWindows().front(), 1));
            ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).size() == 1; }));
        }

        // QProcess offers only terminate and kill, so SIGHUP and SIGINT have to go through the
        // system call. A result of 0 means the signal was sent.
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signal), 0);

        ASSERT_TRUE(WaitUntil([&] { return Finished(program); }, 30000))
            << "the signal did not end the program";
        // Exit code 1 reports the failed save through a regular exit, as opposed to a process that
        // died from the signal itself.
        EXPECT_TRUE(EndedWith(program, 1))
            << "status " << program.exitStatus() << " code " << program.exitCode();
        const QByteArray said = program.readAllStandardError();
        EXPECT_TRUE(said.contains(failure)) << said.constData();
        // One message means one attempt: the ending must not run the save a second time after the
        // first has failed.
        EXPECT_EQ(said.count("Impossible d'écrire"), 1) << "tried more than once: " << said.constData();
        EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
        // The next case counts windows and icons from zero, so the remains of this one must have
        // left the display first.
        ASSERT_TRUE(
            WaitUntil([] { return WindowsTitled(kTitle, false).empty() && TrayIconWindows().empty(); }));
    }
}

// A second X server that the test can take away; the helpers that read windows follow DISPLAY.
class PrivateDisplay {
  public:
    // With -displayfd 1 the server picks a free display number and prints it on standard output.
    // Output of "99" and a newline gives the name ":99". On failure name_ stays empty and DISPLAY
    // is left alone, so a test must check Name() before using the object.
    PrivateDisplay() {
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-noreset")});
        // Keeps the server's messages on standard error out of the stream from which the display
        // number is read.
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start();
        QByteArray number;
        // The output is accumulated because the digits may arrive in pieces; the newline tells
        // that the number is complete.
        if (server_.waitForStarted(30000) &&
            WaitUntil([&] { return (number += server_.readAllStandardOutput()).contains('\n'); }, 30000)) {
            name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
            previous_ = qgetenv("DISPLAY");
            qputenv("DISPLAY", name_.toLatin1());
        }
    }
    ~PrivateDisplay() {
        // name_ is set only when DISPLAY was replaced, so it also serves as the flag for putting
        // the old value back.
        if (!name_.isEmpty()) {
            qputenv("DISPLAY", previous_);
        }
        // The tray goes before the server because it is a client of it. A process that has already
        // stopped, such as a server ended by the test, is skipped.
        for (QProcess* process : {&tray_, &server_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const QString& Name() const { return name_; }
    QProcess& Server() { return server_; }
    bool StartTray() {
        tray_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"),
                                               QStringLiteral("--SetDockType"), QStringLiteral("true")});
        // A started process does not yet have its window, so the search is repeated until xdotool
        // finds one of that class on the display named by DISPLAY.
        return tray_.waitForStarted(30000) && WaitUntil([] {
                   return RunTool(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--classname"),
                                   QStringLiteral("trayer")})
                              .exitCode == 0;
               });
    }

  private:
    QProcess server_;
    QProcess tray_;
    QString name_;
    QByteArray previous_;
};

TEST_F(Process, WhenTheDisplayGoesAwayTheSettingsOfTheRunAreSaved) {
    {
        QFile file(config_.filePath(QStringLiteral("estampor.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The orientation starts at 1 so that the portrait click has something to change, and the
        // counter is 41, not the default 1, so that a reset would show.
        file.write("[Flag]\r\nPaysage=1\r\nCompteur_Fichiers=41\r\n");
    }
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().isEmpty()) << "no private X server";
    ASSERT_TRUE(display.StartTray());
    QProcessEnvironment environment = environment_;
    // The constructor changed DISPLAY for this process only; the program gets the private name
    // through its own environment.
    environment.insert(QStringLiteral("DISPLAY"), display.Name());
    QProcess& program = Start({}, &environment);
    ASSERT_NO_FATAL_FAILURE(WaitUntilResident());

    // A change made in the program, held in memory only: the portrait orientation.
    ASSERT_TRUE(WaitUntil([] { return TrayIconWindows().size() == 1; }));
    ASSERT_TRUE(ClickWindow(TrayIconWindows().front(), 1));
    ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).size() == 1; }));
    const unsigned long window = WindowsTitled(kTitle, true).front();
    // The portrait button, at the left of the toolbar's second row.
    const ToolResult click =
        RunTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                 QStringLiteral("12"), QStringLiteral("47"), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(click.exitCode, 0) << click.err.constData();
    // The bytes on disk are still those written at the start, so a Paysage=0 found later can only
    // come from the save made as the display went away.
    EXPECT_EQ(SettingsFile(), "[Flag]\r\nPaysage=1\r\nCompteur_Fichiers=41\r\n") << "written before the end";

    // SIGTERM: the server drops every client at once and leaves no lock file behind.
    ASSERT_EQ(::kill(static_cast<pid_t>(display.Server().processId()), SIGTERM), 0);

    ASSERT_TRUE(WaitUntil([&] { return Finished(program); }, 30000)) << "the program outlived its display";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit)
        << "ended by signal " << program.exitCode() << ": " << program.readAllStandardError().constData();
    const QByteArray written = SettingsFile();
    EXPECT_TRUE(written.contains("\r\nPaysage=0\r\n")) << written.constData();
    EXPECT_TRUE(written.contains("\r\nCompteur_Fichiers=41\r\n")) << written.constData();
    // This key was not in the starting file, so its presence shows that a full set of settings was
    // written, not just the changed line.
    EXPECT_TRUE(written.contains("\r\nFacteur_JPEG=100\r\n")) << written.constData();
}

TEST_F(Process, WithoutAGraphicalSessionItSaysWhatIsMissingInsteadOfCrashing) {
    struct Case {
        const char* name;
        QString display; // empty: not set
    };
    const Case cases[] = {{"no display variable", QString()},
                          {"a display nobody serves", QStringLiteral(":4711")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = environment_;
        // All three variables go, so that Qt cannot turn to Wayland or to a platform plugin named
        // in the tester's session. DISPLAY is put back only for the case that names one.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!c.display.isEmpty()) {
            environment.insert(QStringLiteral("DISPLAY"), c.display);
        }
        QProcess& program = Start({}, &environment);
        ASSERT_TRUE(WaitUntil([&] { return Finished(program); }, 30000));
        // A regular exit with 1 is required; an abort inside the toolkit would be reported as a
        // crash and fail here.
        EXPECT_TRUE(EndedWith(program, 1))
            << "status " << program.exitStatus() << " code " << program.exitCode();
        const QByteArray said = program.readAllStandardError();
        EXPECT_TRUE(said.contains("DISPLAY")) << said.constData();
        EXPECT_FALSE(QFile::exists(config_.filePath(QStringLiteral("estampor.ini"))));
    }
}

} // namespace
} // namespace estampor::test
