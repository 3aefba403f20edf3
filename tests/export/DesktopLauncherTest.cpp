/*
 * Checks how a program path becomes a desktop launcher, from the escaping of one Exec value up to
 * a file that the desktop's own tools accept and start. The text tests compare strings, and the
 * choice of program and icon runs against a throwaway folder tree. The writing tests go through
 * WriteDesktopLauncher into temporary folders, then hand the result to desktop-file-validate and,
 * in one test, to gio. That last test passes only when the started program itself has left a
 * marker file.
 */
#include "export/DesktopLauncher.h"

#include "tests/export/TestFiles.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

namespace estampor {
namespace {

using test::Entries;
using test::ReadAll;

TEST(DesktopLauncher, ExecArgumentIsQuotedAndEscapedTwice) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/estampor", R"("/usr/bin/estampor")"},
        {"/opt/mes programmes/estampor", R"("/opt/mes programmes/estampor")"},
        // inside the quotes '"', '`', '$' and '\' take a backslash; the value escape then
        // doubles every backslash
        {R"(/a"b)", R"("/a\\"b")"},
        {"/a`b$c", R"("/a\\`b\\$c")"},
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/100%/x", R"("/100%%/x")"},
        {"/l'été/x", R"("/l'été/x")"},
        {"/a\nb", R"("/a\nb")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteExecArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
    }
}

// Path is written without quotes, blanks and all, and keeps its closing slash; only Exec is
// quoted. With no icon given, the entry names the themed icon.
TEST(DesktopLauncher, EntryHoldsTypeNameProgramAndItsFolder) {
    EXPECT_EQ(DesktopEntryText("/opt/mes programmes/estampor"), "[Desktop Entry]\n"
                                                                "Type=Application\n"
                                                                "Name=Estampor\n"
                                                                "Exec=\"/opt/mes programmes/estampor\"\n"
                                                                "Path=/opt/mes programmes/\n"
                                                                "Icon=ca.valmontin.Estampor\n");
    // An icon path gets the value escape alone, with no quoting: its one backslash becomes two,
    // not four.
    EXPECT_TRUE(DesktopEntryText("/opt/estampor", "/opt/mon icône\\x.svg")
                    .endsWith("Icon=/opt/mon icône\\\\x.svg\n"));
}

// A folder tree for the launcher's choice: a build folder, installed prefixes, icons.
class LauncherTargetTree {
  public:
    // The cache file lies one folder above the build program's own, so recognising a build folder
    // takes a look at the parent folders too. usr and opt/estampor differ only in whether their
    // share folder is among the data folders the test passes.
    LauncherTargetTree() {
        MakeProgram("build/app/estampor");
        test::WriteAll(root_.filePath("build/CMakeCache.txt"), "CMAKE_BUILD_TYPE:STRING=Debug\n");
        MakeProgram("usr/bin/estampor");
        MakeIcon("usr");
        MakeProgram("opt/estampor/bin/estampor");
        MakeIcon("opt/estampor");
        MakeProgram("bare/bin/estampor"); // installed without its data files
        test::WriteAll(root_.filePath("plain/bin/estampor"), "not executable");
    }
    QString Path(const QString& relative) const { return root_.filePath(relative); }
    QString Icon(const QString& prefix) const {
        return Path(prefix + "/share/icons/hicolor/scalable/apps/ca.valmontin.Estampor.svg");
    }

  private:
    // The owner's execute bit is added because the choice passes over installed copies that cannot
    // run.
    void MakeProgram(const QString& relative) {
        const QString path = root_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        test::WriteAll(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    void MakeIcon(const QString& prefix) {
        QDir().mkpath(QFileInfo(Icon(prefix)).absolutePath());
        test::WriteAll(Icon(prefix), "<svg/>");
    }
    // Removed together with the tree, so the paths handed out name existing files only while the
    // tree lives.
    QTemporaryDir root_;
};

TEST(DesktopLauncher, TargetIsTheInstalledProgramAndItsIcon) {
    LauncherTargetTree tree;
    const QString build = tree.Path("build/app/estampor");
    const QString usr = tree.Path("usr/bin/estampor");
    const QString opt = tree.Path("opt/estampor/bin/estampor");
    const QString themed = "ca.valmontin.Estampor";
    // The second folder is not created in the tree and ends in a slash, so the choice has to cope
    // with both.
    const QStringList system{tree.Path("usr/share"), tree.Path("usr/local/share/")};
    // A running program outside a build folder is kept even when another copy is offered: opt
    // stays opt although usr is listed. Its icon lies under opt/estampor/share, outside the data
    // folders, so the full file path is expected; usr's icon lies in usr/share, where the theme
    // name is enough.
    const struct {
        const char* name;
        QString running;
        QStringList installed;
        QStringList dataFolders;
        QString program;
        QString icon;
    } cases[] = {
        {"installed in the system's data folders", usr, {opt}, system, usr, themed},
        {"installed elsewhere: its own icon file", opt, {usr}, system, opt, tree.Icon("opt/estampor")},
        {"installed without icon file",
         tree.Path("bare/bin/estampor"),
         {},
         system,
         tree.Path("bare/bin/estampor"),
         themed},
        {"build folder gives way to the installed copy", build, {usr, opt}, system, usr, themed},
        {"first installed copy that exists",
         build,
         {tree.Path("absent/bin/estampor"), opt},
         system,
         opt,
         tree.Icon("opt/estampor")},
        {"a file that cannot run is no copy",
         build,
         {tree.Path("plain/bin/estampor")},
         system,
         build,
         themed},
        {"build folder, nothing installed", build, {}, system, build, themed},
    };
    for (const auto& c : cases) {
        const LauncherTarget target = ChooseLauncherTarget(c.running, c.installed, c.dataFolders);
        EXPECT_EQ(target.program, c.program) << c.name;
        EXPECT_EQ(target.icon, c.icon) << c.name;
    }
    EXPECT_TRUE(InsideBuildFolder(build));
    EXPECT_FALSE(InsideBuildFolder(usr));
}

// Returns the tool's output and sets exitCode to its exit code, or to -1 after a crash or a
// timeout. A tool that cannot be started also ends in the timeout branch, as waitForFinished
// returns false for it.
QString RunTool(const char* tool, const QStringList& args, const QProcessEnvironment& env, int* exitCode) {
    QProcess process;
    process.setProcessEnvironment(env);
    // Error output is merged in, so that the report shown by a failing check holds the tool's
    // complaints.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromUtf8(tool), args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits again so that the killed process has ended before the QProcess is destroyed.
        process.waitForFinished();
        *exitCode = -1;
        return "timed out";
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

// Polls: gio launch returns before the program it started has written anything.
QByteArray WaitForFile(const QString& path, int seconds) {
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(path)) {
            return ReadAll(path);
        }
        QThread::msleep(20);
    }
    return {};
}

TEST(DesktopLauncher, ValidatesAndStartsAProgramFromAFolderWithBlanks) {
    ASSERT_STRNE(DESKTOP_FILE_VALIDATE_PATH, "") << "desktop-file-validate (desktop-file-utils) is needed";
    ASSERT_STRNE(GIO_PATH, "") << "gio (libglib2.0-bin) is needed";
    // Besides blanks, these hold the four characters escaped inside quotes, shell signs that must
    // stay literal, and two blanks in a row, which would show up if they were collapsed into one.
    const char* folders[] = {
        "dossier avec blancs",
        "l'été \"guillemets\" $HOME `date` & ; (x)",
        "barre\\oblique  deux blancs",
    };
    for (const char* name : folders) {
        // A new root for each name, so that WaitForFile cannot find the marker of an earlier
        // round.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString programFolder = root.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(QDir().mkpath(programFolder));
        const QString program = programFolder + "/mon estampor";
        ASSERT_TRUE(QFile::copy(LAUNCH_MARKER_PATH, program));
        ASSERT_TRUE(
            QFile::setPermissions(program, QFile::permissions(LAUNCH_MARKER_PATH) | QFileDevice::ExeOwner));
        const QString desktop = root.filePath("Bureau");
        ASSERT_TRUE(QDir().mkpath(desktop));

        const QString launcher = WriteDesktopLauncher(desktop, program);
        EXPECT_EQ(launcher, desktop + "/Estampor.desktop");
        EXPECT_TRUE(QFileInfo(launcher).isExecutable()) << name;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        int code = 0;
        const QString report = RunTool(DESKTOP_FILE_VALIDATE_PATH, {launcher}, env, &code);
        EXPECT_EQ(code, 0) << name << ": " << report.toStdString();
        EXPECT_FALSE(report.contains("error")) << name << ": " << report.toStdString();

        const QString marker = root.filePath("marker");
        // Set on gio's environment, from which the started program inherits it.
        env.insert("ESTAMPOR_LAUNCH_MARKER", marker);
        const QString launched = RunTool(GIO_PATH, {"launch", launcher}, env, &code);
        EXPECT_EQ(code, 0) << name << ": " << launched.toStdString();
        // If the marker never comes, the empty result splits into a single empty item and the size
        // check below fails before the lines are read.
        const QList<QByteArray> lines = WaitForFile(marker, 60).split('\n');
        ASSERT_GE(lines.size(), 3) << name << ": the program did not start";
        EXPECT_EQ(QString::fromUtf8(lines[0]), program) << "started as";
        EXPECT_EQ(QString::fromUtf8(lines[1]), programFolder) << "working folder";
        EXPECT_EQ(lines[2], "1") << "no arguments";
    }
}

// A '%' is written "%%" as the rules require, and validates; GLib's launcher cannot start such a
// program (it looks up the program before expanding "%%"), so it is checked by validation only.
TEST(DesktopLauncher, PercentInProgramPathValidates) {
    ASSERT_STRNE(DESKTOP_FILE_VALIDATE_PATH, "") << "desktop-file-validate (desktop-file-utils) is needed";
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    const QString launcher = WriteDesktopLauncher(desktop.path(), "/opt/100% sûr/estampor");
    // Only the percent sign is doubled; the blank and the accented letter stand as they are within
    // the quotes.
    EXPECT_TRUE(ReadAll(launcher).contains("Exec=\"/opt/100%% sûr/estampor\"\n"));
    int code = 0;
    const QString report =
        RunTool(DESKTOP_FILE_VALIDATE_PATH, {launcher}, QProcessEnvironment::systemEnvironment(), &code);
    EXPECT_EQ(code, 0) << report.toStdString();
}

TEST(DesktopLauncher, SecondLauncherReplacesTheFirstSilently) {
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    WriteDesktopLauncher(desktop.path(), "/opt/ancien/estampor");
    const QString path = WriteDesktopLauncher(desktop.path(), "/opt/nouveau dossier/estampor");
    // Compared byte for byte, so a remainder of the first launcher would show; the folder listing
    // then rules out a second or leftover file.
    EXPECT_EQ(ReadAll(path), DesktopEntryText("/opt/nouveau dossier/estampor").toUtf8());
    EXPECT_EQ(Entries(desktop.path()), QStringList{"Estampor.desktop"});
}

// The desktop folder must exist beforehand: the writer throws instead of creating it, and leaves
// nothing behind in the parent.
TEST(DesktopLauncher, MissingDesktopFolderIsAnError) {
    QTemporaryDir root;
    EXPECT_THROW(WriteDesktopLauncher(root.filePath("absent"), "/opt/estampor"), std::runtime_error);
    EXPECT_EQ(Entries(root.path()), QStringList{});
}

} // namespace
} // namespace estampor
