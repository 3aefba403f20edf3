// What the settings store does with hostile or odd things at the settings path: symbolic links,
// FIFOs, devices, folders, read-only files, and an environment without HOME.

#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"
#include "tests/export/TestFiles.h"
#include "tests/settings/SettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>

namespace estampor {
namespace {

using test::ExpectSameRecord;
using test::ReadAll;
using test::WriteOrFail;

// Any uid and gid that are not the test's own.
constexpr uid_t kOtherUser = 54321;
constexpr gid_t kOtherGroup = 54321;

// The tests tell three states apart by Facteur_JPEG: 70 means this text was read, 100 means the
// defaults, 37 means Changed() was saved. The last line is no setting, so finding it after a save
// shows that foreign lines are carried over.
const QByteArray kDotfile = "[Valeur]\r\nFacteur_JPEG=70\r\n; gardé par le gestionnaire de fichiers\r\n";

// The record that SaveError writes. Its 37 differs from both the 70 of kDotfile and the default
// 100, so an old file cannot pass for a saved one.
SettingsRecord Changed() {
    SettingsRecord s;
    s.Facteur_JPEG = 37;
    s.Texte_a_Imprimer = "changé";
    return s;
}

// The error text, or an empty string when the save went through.
QString SaveError(const QString& path) {
    try {
        WriteSettings(path, Changed(), true);
    } catch (const std::runtime_error& e) {
        // Only std::runtime_error is turned into text. An exception of another type leaves the
        // helper and fails the test that called it.
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Empty when the path is not a link. Qt answers an absolute target even for a relative link, and
// isSymLink() looks at the link itself, so a link to nothing still gives its text.
QString LinkText(const QString& link) {
    return QFileInfo(link).isSymLink() ? QFile::symLinkTarget(link) : QString();
}

// Follows links. The mask drops the file type and keeps the permission, setuid, setgid and sticky
// bits: a regular file's 0100640 comes back as 0640. The value for a failed stat has bits outside
// the mask, so it cannot equal a real mode.
unsigned ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFF;
}

// The target is stored as given, so a relative one is resolved from the folder of the link. A
// failed ASSERT only leaves this helper; the caller goes on and has to look at HasFatalFailure()
// itself.
void MakeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << link.toStdString();
}

// lchown changes the owner of a link and leaves its target alone, which lets a case mix owners
// along one chain. Handing a file to another user needs root.
void GiveAway(const QString& path) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherGroup), 0)
        << path.toStdString();
}

// Every entry under a folder with its kind and, for files, contents: any change shows.
QStringList Snapshot(const QString& folder) {
    // A file dotfiles/config/estampor.ini gives "dotfiles/", "dotfiles/config/" and
    // "dotfiles/config/estampor.ini = ...", each level putting its own name before the inner
    // entries.
    QStringList out;
    // Hidden is needed for names such as .config, and System for FIFOs and links to nothing, which
    // Qt leaves out otherwise. Sorting by name makes two snapshots comparable as lists.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        // Links come first because isDir() and isFile() follow them: a link to a folder would
        // otherwise be walked into, and a link to a file would show as a plain file.
        if (e.isSymLink()) {
            out << e.fileName() + " -> " + e.symLinkTarget();
        } else if (e.isDir()) {
            out << e.fileName() + "/";
            for (const QString& inner : Snapshot(e.filePath())) {
                out << e.fileName() + "/" + inner;
            }
        } else if (e.isFile()) {
            out << e.fileName() + " = " + QString::fromUtf8(ReadAll(e.filePath()));
        } else {
            // A FIFO or device is listed by name only, since opening a FIFO to read its contents
            // could block.
            out << e.fileName() + " (special)";
        }
    }
    return out;
}

// The effective user is the one whose rights count for lchown and for passing over permission
// bits.
bool IsRoot() {
    return ::geteuid() == 0;
}

// ---------------------------------------------------------------------------------------------
// Symbolic links

struct LinkCase {
    const char* name;
    bool needsRoot; // builds files of another owner
    bool followed;  // whether the save may write through the link
    // Builds the case under `root` and answers the settings path and the file behind it.
    std::function<void(const QString& root, QString& path, QString& target)> build;
};

// Each case gets its own temporary folder: build, snapshot, save, compare. A fatal failure returns
// from the whole function, so the cases after it do not run.
void RunLinkCases(const std::vector<LinkCase>& cases) {
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !IsRoot()) {
            continue; // reported by the callers' skip
        }
        QTemporaryDir dir;
        QString path;
        QString target;
        c.build(dir.path(), path, target);
        // An ASSERT inside build only ends that lambda, so the failure has to be picked up here
        // before a half-built case is judged.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const QString linkText = LinkText(path);
        ASSERT_FALSE(linkText.isEmpty()) << "the settings path is a link";
        // Taken after the build and just before the save, so any later difference comes from the
        // save. The files behind the links lie under the same folder and are covered too.
        const QStringList before = Snapshot(dir.path());

        const QString error = SaveError(path);

        EXPECT_EQ(LinkText(path), linkText) << "the link itself is never replaced";
        if (c.followed) {
            EXPECT_EQ(error, "");
            const QByteArray written = ReadAll(target);
            // The line break in front ties the key to the start of a line, and the one behind
            // checks that the value is exactly 37 and that CRLF endings are kept.
            EXPECT_TRUE(written.contains("\r\nFacteur_JPEG=37\r\n")) << written.constData();
            EXPECT_TRUE(written.contains("; gardé par le gestionnaire de fichiers\r\n"))
                << written.constData();
            // Reads back through the link, not the target, so that reading is shown to accept the
            // same link as writing.
            EXPECT_EQ(ReadSettings(path).record.Facteur_JPEG, 37);
            EXPECT_TRUE(ReadSettings(path).CanBeKept);
        } else {
            // The message names the settings path the user knows, not the file behind the link.
            EXPECT_EQ(error, "Impossible d'écrire dans " + path);
            EXPECT_EQ(Snapshot(dir.path()), before) << "nothing changed, no debris";
            // Reading has to agree with writing: a link the save refuses is also reported as not
            // to be kept when the settings are loaded.
            EXPECT_FALSE(ReadSettings(path).CanBeKept);
        }
    }
}

// The user's own link to the user's own file, wherever the two lie, as dotfile managers make them.
// The settings file is always smaller than Qt's 16 KB write buffer, where a full disk used to
// leave an empty file and no error; one with many kept lines is larger.
TEST(SettingsFileFullDisk, AFullDiskIsReportedAndTheOldFileKept) {
    QByteArray longFile = kDotfile;
    // The size alone ends the loop; i only numbers the lines. The result passes 40000 bytes, well
    // over the 16 KB buffer, and still fits on the 128 KB disk.
    for (int i = 0; longFile.size() < 40000; ++i) {
        longFile += "; ligne gardée " + QByteArray::number(i) + "\r\n";
    }
    for (const QByteArray& old : {kDotfile, longFile}) {
        SCOPED_TRACE(old.size());
        QTemporaryDir folder;
        const QString mountPoint = folder.filePath("plein");
        // Declared after the folder, so it is destroyed first, before the folder holding its mount
        // point is deleted.
        test::ScratchTmpfs disk(mountPoint, 128 * 1024);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "cannot mount a tmpfs here; the export tests inject the failure at each step";
        }
        const QString path = mountPoint + "/estampor.ini";
        WriteOrFail(path, old);
        // The disk is filled only once the old file is on it; the other way round there would be
        // no room for that file.
        ASSERT_TRUE(test::FillUp(mountPoint));
        EXPECT_EQ(SaveError(path), "Impossible d'écrire dans " + path);
        EXPECT_EQ(ReadAll(path), old);
        // Only the settings file and the filler may remain: a temporary file left by the failed
        // save would appear here.
        EXPECT_EQ(test::Entries(mountPoint), (QStringList{"estampor.ini", "remplissage"}));
        EXPECT_EQ(ReadSettings(path).record.Facteur_JPEG, 70);
    }
}

TEST(SettingsFileLinks, TheUsersOwnLinkToTheUsersOwnFileIsWrittenThrough) {
    RunLinkCases({
        {"absolute link into another folder", false, true,
         [](const QString& root, QString& path, QString& target) {
             QDir(root).mkpath("dotfiles/config");
             QDir(root).mkpath("home/.config");
             target = root + "/dotfiles/config/estampor.ini";
             WriteOrFail(target, kDotfile);
             path = root + "/home/.config/estampor.ini";
             MakeLink(target, path);
         }},
        {"relative link with ..", false, true,
         [](const QString& root, QString& path, QString& target) {
             QDir(root).mkpath("dotfiles");
             QDir(root).mkpath("home/.config");
             target = root + "/dotfiles/estampor.ini";
             WriteOrFail(target, kDotfile);
             path = root + "/home/.config/estampor.ini";
             // Resolved from home/.config, where the link lies: two levels up is the root of the
             // case, then dotfiles/estampor.ini.
             MakeLink("../../dotfiles/estampor.ini", path);
         }},
        {"a link to a link to the file", false, true,
         [](const QString& root, QString& path, QString& target) {
             target = root + "/reel.ini";
             WriteOrFail(target, kDotfile);
             MakeLink(target, root + "/milieu.ini");
             path = root + "/estampor.ini";
             // The first link is relative and the second absolute, so one chain covers both ways
             // of resolving.
             MakeLink("milieu.ini", path);
         }},
        {"the file sits in a sticky world-writable folder, the link does not", false, true,
         [](const QString& root, QString& path, QString& target) {
             QDir(root).mkdir("partage");
             // 01777 is the sticky bit plus full access for everybody. It is set with chmod
             // because the umask would cut it down at creation. Only the folder of the file is
             // shared here; the next test puts the link in such a folder and expects a refusal.
             ASSERT_EQ(::chmod(QFile::encodeName(root + "/partage").constData(), 01777), 0);
             target = root + "/partage/estampor.ini";
             WriteOrFail(target, kDotfile);
             path = root + "/estampor.ini";
             MakeLink(target, path);
         }},
    });
}

TEST(SettingsFileLinks, AnyOtherLinkIsRefusedAndNothingChanges) {
    RunLinkCases({
        {"own link in a sticky world-writable folder", false, false,
         [](const QString& root, QString& path, QString& target) {
             // Link and file both belong to the user and the file is a good one, so the folder
             // holding the link is the only ground for refusing.
             target = root + "/estampor.ini";
             WriteOrFail(target, kDotfile);
             QDir(root).mkdir("tmp");
             ASSERT_EQ(::chmod(QFile::encodeName(root + "/tmp").constData(), 01777), 0);
             path = root + "/tmp/estampor.ini";
             MakeLink(target, path);
         }},
        {"own link to nothing", false, false,
         [](const QString& root, QString& path, QString& target) {
             // The target is never created, and the snapshot comparison then also shows that the
             // save did not create it through the link.
             target = root + "/absent.ini";
             path = root + "/estampor.ini";
             MakeLink(target, path);
         }},
        {"own link to a folder", false, false,
         [](const QString& root, QString& path, QString& target) {
             target = root + "/dossier";
             QDir(root).mkdir("dossier");
             path = root + "/estampor.ini";
             MakeLink(target, path);
         }},
    });
}

TEST(SettingsFileLinks, LinksOrFilesOfAnotherOwnerAreRefusedAndNothingChanges) {
    if (!IsRoot()) {
        GTEST_SKIP() << "making files of another owner needs root";
    }
    RunLinkCases({
        {"another user's link to our file", true, false,
         [](const QString& root, QString& path, QString& target) {
             target = root + "/.bashrc";
             WriteOrFail(target, "alias ls='ls --color'\n");
             path = root + "/estampor.ini";
             MakeLink(target, path);
             // Given away after linking, and only the link changes hands; the file behind it stays
             // ours. The owner of the link alone must be enough for a refusal.
             GiveAway(path);
         }},
        {"another user's link planted in a sticky world-writable folder", true, false,
         [](const QString& root, QString& path, QString& target) {
             target = root + "/.bashrc";
             WriteOrFail(target, "alias ls='ls --color'\n");
             QDir(root).mkdir("tmp");
             ASSERT_EQ(::chmod(QFile::encodeName(root + "/tmp").constData(), 01777), 0);
             path = root + "/tmp/estampor.ini";
             MakeLink(target, path);
             GiveAway(path);
         }},
        {"our link to another user's file", true, false,
         [](const QString& root, QString& path, QString& target) {
             target = root + "/autre.ini";
             WriteOrFail(target, kDotfile);
             // The reverse of the cases above: the link is ours and the file is not.
             GiveAway(target);
             path = root + "/estampor.ini";
             MakeLink(target, path);
         }},
        {"another user's link in the middle of ours", true, false,
         [](const QString& root, QString& path, QString& target) {
             target = root + "/reel.ini";
             WriteOrFail(target, kDotfile);
             MakeLink(target, root + "/milieu.ini");
             // Both ends of the chain are ours and only the middle link is foreign, so a check of
             // just the first link and the final file would let this case through.
             GiveAway(root + "/milieu.ini");
             path = root + "/estampor.ini";
             MakeLink(root + "/milieu.ini", path);
         }},
    });
}

// ---------------------------------------------------------------------------------------------
// Things that are not regular files

// Reads the settings on another thread. Should the read block on a FIFO, the FIFO is given a
// writer so that the read ends, and the test fails instead of hanging.
std::optional<LoadedSettings> ReadWithoutHanging(const QString& path, const QString& fifo) {
    // launch::async forces a real thread; a deferred call would run only when waited for, and the
    // time limit would mean nothing.
    auto reading = std::async(std::launch::async, [path] { return ReadSettings(path); });
    if (reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        return reading.get();
    }
    // With O_NONBLOCK this open succeeds only if a reader holds or awaits the FIFO, and fails at
    // once otherwise. Opening releases a reader stuck in open, and closing gives it the end of
    // file.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
        ::close(writer);
    }
    // The read must be over before returning, since the destructor of a future from std::async
    // waits for its thread anyway.
    reading.wait();
    return std::nullopt;
}

TEST(SettingsFileKinds, ANonRegularFileGivesTheDefaultsIsSaidAndIsNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void(const QString& root, const QString& path)> build;
    };
    const QString zero = "/dev/zero";
    const Case cases[] = {
        {"FIFO",
         [](const QString&, const QString& path) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }},
        {"own link to a FIFO",
         [](const QString& root, const QString& path) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/tube").constData(), 0600), 0);
             MakeLink(root + "/tube", path);
         }},
        {"own link to /dev/zero",
         [zero](const QString&, const QString& path) {
             if (!QFileInfo::exists(zero)) {
                 GTEST_SKIP() << "no /dev/zero";
             }
             MakeLink(zero, path);
         }},
        {"folder", [](const QString&, const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("estampor.ini");
        c.build(dir.path(), path);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const QStringList before = Snapshot(dir.path());

        // The path serves as the FIFO as well: opening it follows a link, so the linked FIFO is
        // reached the same way.
        const std::optional<LoadedSettings> loaded = ReadWithoutHanging(path, path);
        ASSERT_TRUE(loaded.has_value()) << "the read waited for a writer";
        EXPECT_FALSE(loaded->CanBeKept);
        // What cannot be read must give exactly a default record, with no field half filled.
        ExpectSameRecord(loaded->record, SettingsRecord{});
        EXPECT_TRUE(loaded->Paysage);

        EXPECT_EQ(SaveError(path), "Impossible d'écrire dans " + path);
        EXPECT_EQ(Snapshot(dir.path()), before) << "the path is never replaced";
    }
}

// What ReadSettings says of `path` when read by another user than root (the file's folder is
// opened to that user first): the child's exit code carries CanBeKept and the reason.
int ReadAsAnotherUser(const QString& path) {
    // The exit code is the only thing passed back: 100 if the user could not be changed, Why alone
    // if the file cannot be kept, 10 more if it can. The child leaves by _exit so that it runs
    // none of the parent's exit handlers and does not delete the temporary folder.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        const LoadedSettings loaded = ReadSettings(path);
        ::_exit((loaded.CanBeKept ? 10 : 0) + static_cast<int>(loaded.Why));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 stands for a child that did not exit by itself, for instance one ended by a signal, and
    // matches no expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A settings file the user cannot read (root saved it with the user's HOME) used to read as an
// empty file: the defaults, not a word, and the file overwritten at the next close.
TEST(SettingsFileKinds, AFileThatCannotBeReadIsSaidAndNeverReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    WriteOrFail(path, kDotfile);
    // Permission bits do not stop root from reading, so under root the question is put to a child
    // with another user. The temporary folder starts out private and is opened to 0755, so that
    // the 0600 of the file itself is what denies the read.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        // The bare reason, without the added 10, also checks that CanBeKept is false.
        EXPECT_EQ(ReadAsAnotherUser(path), static_cast<int>(LoadedSettings::Trouble::Unreadable));
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
        const LoadedSettings loaded = ReadSettings(path);
        EXPECT_FALSE(loaded.CanBeKept);
        EXPECT_EQ(loaded.Why, LoadedSettings::Trouble::Unreadable);
        EXPECT_EQ(SaveError(path), "Impossible d'écrire dans " + path);
        // Access is given back so that the final comparison can read the file.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    }
    EXPECT_EQ(ReadAll(path), kDotfile);
}

// 100 MB of lines took 15 s and 1.75 GB on the GUI thread: a file beyond any settings file's
// size is not read, which is said, and is left as it is.
TEST(SettingsFileKinds, AFileFarTooLargeIsNotReadIsSaidAndNeverReplaced) {
    // One byte over the bound, then far over it. The qint64 in the second size gives both list
    // items one type, which the braced list needs.
    for (const qint64 size : {ProfileFile::MaxFileBytes + 1, qint64{64} * 1024 * 1024}) {
        SCOPED_TRACE(size);
        QTemporaryDir dir;
        const QString path = dir.filePath("estampor.ini");
        QByteArray content = kDotfile;
        // Pads to exactly the wanted size with one long run of semicolons. The valid 70 stays at
        // the front, so a partial read would show up as 70 instead of the default 100.
        content.append(QByteArray(size - content.size(), ';'));
        WriteOrFail(path, content);
        const LoadedSettings loaded = ReadSettings(path);
        EXPECT_FALSE(loaded.CanBeKept);
        EXPECT_EQ(loaded.Why, LoadedSettings::Trouble::TooLarge);
        EXPECT_EQ(loaded.record.Facteur_JPEG, 100) << "the file was read";
        EXPECT_EQ(SaveError(path), "Impossible d'écrire dans " + path);
        EXPECT_EQ(QFileInfo(path).size(), size);
    }
    // At the bound it is still read.
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    QByteArray content = kDotfile;
    // Exactly MaxFileBytes in all, so the bound itself is allowed and the 70 is found.
    content.append(QByteArray(ProfileFile::MaxFileBytes - content.size(), ';'));
    WriteOrFail(path, content);
    const LoadedSettings loaded = ReadSettings(path);
    EXPECT_TRUE(loaded.CanBeKept);
    EXPECT_EQ(loaded.record.Facteur_JPEG, 70);
}

TEST(SettingsFileKinds, ARegularOrMissingFileCanBeKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    EXPECT_TRUE(ReadSettings(path).CanBeKept) << "missing";
    WriteOrFail(path, kDotfile);
    EXPECT_TRUE(ReadSettings(path).CanBeKept) << "regular";
    // Here the folder is missing too, which counts as a missing file and not as an unreadable one.
    const QString unreadable = dir.filePath("absent/estampor.ini");
    EXPECT_TRUE(ReadSettings(unreadable).CanBeKept) << "missing folder";
}

// ---------------------------------------------------------------------------------------------
// Permission bits

TEST(SettingsFileModes, AReplacedFileKeepsItsMode) {
    // Each mode has at least one write bit, if not always the owner's. The trace prints the mode
    // in decimal, so 0640 shows as 416.
    for (const unsigned mode : {0600u, 0640u, 0664u, 0620u, 0060u, 0200u}) {
        SCOPED_TRACE(mode);
        if (!IsRoot() && (mode & S_IWUSR) == 0) {
            continue; // only root may replace a file its owner cannot write
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("estampor.ini");
        WriteOrFail(path, kDotfile);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        EXPECT_EQ(SaveError(path), "");
        // Compares all mode bits after the save, since a newly created file would otherwise bring
        // its own mode along.
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_TRUE(ReadAll(path).contains("\r\nFacteur_JPEG=37\r\n"));
    }
}

// A file made read-only on purpose stays as it is, even when root runs the program.
TEST(SettingsFileModes, AFileWithoutAnyWriteBitIsNotWritten) {
    for (const unsigned mode : {0444u, 0400u, 0000u, 0555u}) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        const QString path = dir.filePath("estampor.ini");
        WriteOrFail(path, kDotfile);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        // Root could write whatever the bits say, so the refusal has to come from looking at the
        // mode and not from a failing open.
        EXPECT_EQ(SaveError(path), "Impossible d'écrire dans " + path);
        EXPECT_EQ(ModeOf(path), mode);
        // Comes after the mode check, as it changes the mode; without it a user other than root
        // could not read back the modes that lack a read bit.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        EXPECT_EQ(ReadAll(path), kDotfile);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"estampor.ini"});
    }
}

// ---------------------------------------------------------------------------------------------
// The settings path without HOME

class SettingsPathEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            // Unset and empty both read as an empty value, so the flag records which of the two it
            // was and TearDown can restore it exactly.
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        }
    }
    // GoogleTest runs this after a failed or skipped test as well, so the changed variables do not
    // leak into later tests.
    void TearDown() override {
        for (const Saved& s : saved_) {
            if (s.set) {
                qputenv(s.name, s.value);
            } else {
                qunsetenv(s.name);
            }
        }
    }

  private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

TEST_F(SettingsPathEnvironment, WithoutHomeTheFolderComesFromThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] == '\0') {
        GTEST_SKIP() << "this user has no home in the password database";
    }
    // Copied into a QString at once, because a later getpwuid call may overwrite the entry it
    // points to.
    const QString home = QFile::decodeName(entry->pw_dir);
    // A home of "/" is dropped so that the result is "/.config/estampor.ini" and not one with two
    // slashes.
    const QString expected = (home == "/" ? QString() : home) + "/.config/estampor.ini";

    struct Case {
        const char* name;
        // No value means the variable is unset; an empty one means it is set to nothing. Both must
        // lead to the same path.
        std::optional<QByteArray> home;
        std::optional<QByteArray> xdg;
    };
    const Case cases[] = {
        {"both unset", std::nullopt, std::nullopt},
        {"both empty", QByteArray(""), QByteArray("")},
        {"HOME unset, XDG_CONFIG_HOME relative", std::nullopt, QByteArray("conf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.home ? qputenv("HOME", *c.home) : qunsetenv("HOME");
        c.xdg ? qputenv("XDG_CONFIG_HOME", *c.xdg) : qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(SettingsFilePath(), expected);
    }

    // A home of "/" itself does not double the slash either.
    qputenv("HOME", "/");
    // The last case of the loop left "conf" in this variable; it is cleared so that only HOME
    // decides here.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFilePath(), "/.config/estampor.ini");
}

} // namespace
} // namespace estampor
