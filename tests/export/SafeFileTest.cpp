/*
 * Exercises the atomic file write and the question of whether a file can be replaced, on real
 * files in temporary folders. Most cases put a file in place, write through ErrorOf, then compare
 * the message, the content, the permission bits and the folder listing; the listing matters
 * because a forgotten temporary copy would appear in it. Failures come from full or read-only
 * disks and from the write's own failure parameters. Some cases depend on being root or on the
 * right to mount, and skip themselves or take another route otherwise. The umask and the working
 * folder belong to the whole process, so the tests that change them put them back before checking
 * results.
 */
#include "export/SafeFile.h"

#include "tests/export/TestFiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <stdexcept>
#include <string>

namespace estampor {
namespace {

using test::Entries;
using test::ReadAll;

// The bytes start 7, 38, 69 and repeat only after 256, so shifted or missing parts show. A shorter
// payload is the beginning of a longer one, which means that two payloads differ by their length
// alone.
QByteArray Payload(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    }
    return data;
}

// Turns the outcome into text: an empty string for success, otherwise the exception's message.
// Only std::runtime_error is caught; another type reaches the test framework and fails the test.
// failAfter makes the write fail after that many bytes, failAt at the given later step. No
// permissions are asked for here.
std::string ErrorOf(const QString& path, const QByteArray& data,
                    std::optional<std::int64_t> failAfter = std::nullopt,
                    std::optional<WriteStep> failAt = std::nullopt) {
    try {
        WriteFileAtomically(path, data.constData(), static_cast<std::size_t>(data.size()), std::nullopt,
                            failAfter, failAt);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// The framework builds a new fixture for each test, so each one starts with an empty folder.
class SafeFileTest : public ::testing::Test {
  protected:
    QTemporaryDir folder_;
};

TEST_F(SafeFileTest, WritesNewFileAndReplacesOldOneCompletely) {
    const QString path = folder_.filePath("image.jpg");
    const QByteArray first = Payload(5000);
    const QByteArray second = Payload(20); // shorter: nothing of the old file may remain
    EXPECT_EQ(ErrorOf(path, first), "");
    EXPECT_EQ(ReadAll(path), first);
    EXPECT_EQ(ErrorOf(path, second), "");
    EXPECT_EQ(ReadAll(path), second);
    EXPECT_EQ(Entries(folder_.path()), QStringList{"image.jpg"});
}

TEST_F(SafeFileTest, WriteFailingPartWayLeavesOldFileAndNoPartialFile) {
    const QByteArray old = Payload(300);
    const QByteArray data = Payload(4096);
    // The cuts fall before the first byte, after it, half-way and one byte short of the full 4096.
    for (const std::int64_t cut :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{2048}, std::int64_t{4095}}) {
        for (const bool hadOldFile : {true, false}) {
            QTemporaryDir folder;
            const QString path = folder.filePath("image.jpg");
            if (hadOldFile) {
                ASSERT_TRUE(test::WriteAll(path, old));
            }
            EXPECT_EQ(ErrorOf(path, data, cut), "Impossible d'écrire dans " + path.toStdString()) << cut;
            if (hadOldFile) {
                EXPECT_EQ(ReadAll(path), old) << "cut after " << cut;
                EXPECT_EQ(Entries(folder.path()), QStringList{"image.jpg"}) << "cut after " << cut;
            } else {
                EXPECT_EQ(Entries(folder.path()), QStringList{}) << "cut after " << cut;
            }
        }
    }
}

TEST_F(SafeFileTest, RealFullDiskLeavesOldFileAndNoPartialFile) {
    const QString mountPoint = folder_.filePath("petit disque");
    // Declared after the folder that holds its mount point, so it is destroyed before that folder
    // is deleted.
    test::ScratchTmpfs disk(mountPoint, 64 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here; the write-failure seam covers this case";
    }
    const QString path = mountPoint + "/image.jpg";
    const QByteArray old = Payload(1000);
    ASSERT_TRUE(test::WriteAll(path, old));
    // 256 KB can never fit on a 64 KB disk, whatever the old file occupies.
    EXPECT_EQ(ErrorOf(path, Payload(256 * 1024)), "Impossible d'écrire dans " + path.toStdString());
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(Entries(mountPoint), QStringList{"image.jpg"});
    // The space of the failed attempt was given back: a file that fits is written.
    EXPECT_EQ(ErrorOf(path, Payload(20000)), "");
    EXPECT_EQ(ReadAll(path), Payload(20000));
}

// Below Qt's 16 KB write buffer nothing reached the disk before the close, whose failure went
// unnoticed: the old file became an empty one and the save said nothing.
TEST_F(SafeFileTest, FullDiskKeepsTheOldFileAtEverySize) {
    // The sizes sit on both sides of the 16384-byte buffer, with one byte as the smallest case.
    for (const int size : {1, 100, 4096, 16383, 16384, 16385, 40000, 200000}) {
        SCOPED_TRACE(size);
        QTemporaryDir folder;
        const QString mountPoint = folder.filePath("plein");
        test::ScratchTmpfs disk(mountPoint, 128 * 1024);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "cannot mount a tmpfs here; the failures injected at each step cover this case";
        }
        const QString path = mountPoint + "/image.png";
        const QByteArray old = Payload(9000);
        ASSERT_TRUE(test::WriteAll(path, old));
        // The old file is written first, so it is complete before the remaining space is used up.
        // The filler stays in the folder, hence the second name in the listing below.
        ASSERT_TRUE(test::FillUp(mountPoint));
        EXPECT_EQ(ErrorOf(path, Payload(size)), "Impossible d'écrire dans " + path.toStdString());
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Entries(mountPoint), (QStringList{"image.png", "remplissage"}));
    }
}

// Where no disk can be filled, each later step is made to fail in turn.
TEST_F(SafeFileTest, FailureAtEachStepKeepsTheOldFileAndLeavesNoCopy) {
    for (const WriteStep step : {WriteStep::Sync, WriteStep::Close, WriteStep::Rename}) {
        // One size fits in Qt's write buffer and the other exceeds it by a byte, so each step is
        // tried with and without an earlier flush.
        for (const int size : {10, 16385}) {
            SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step) << ", " << size << " bytes");
            QTemporaryDir folder;
            const QString path = folder.filePath("estampor.ini");
            ASSERT_TRUE(test::WriteAll(path, "old"));
            // The byte limit is left unset, so the chosen step is the only failure injected.
            EXPECT_EQ(ErrorOf(path, Payload(size), std::nullopt, step),
                      "Impossible d'écrire dans " + path.toStdString());
            EXPECT_EQ(ReadAll(path), "old");
            EXPECT_EQ(Entries(folder.path()), QStringList{"estampor.ini"});
        }
    }
}

TEST_F(SafeFileTest, MissingFolderIsReportedAsFileThatCannotBeCreated) {
    const QString path = folder_.filePath("absent/image.jpg");
    // The message differs from that of a failed write: here no file could be created to write
    // into.
    EXPECT_EQ(ErrorOf(path, Payload(10)), "Impossible de créer le fichier " + path.toStdString());
    EXPECT_FALSE(QFileInfo::exists(folder_.filePath("absent")));
}

TEST_F(SafeFileTest, PermissionsAreThoseAskedForEvenWhenReplacing) {
    const QString path = folder_.filePath("lanceur");
    ASSERT_TRUE(test::WriteAll(path, "old"));
    // Starts from owner-only bits, so that the bits found afterwards can only come from the
    // request.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileDevice::Permissions wanted =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther;
    const QByteArray data = Payload(50);
    WriteFileAtomically(path, data.constData(), static_cast<std::size_t>(data.size()), wanted);
    // Qt also reports what the current user may do, in separate flags. The mask leaves those out
    // and keeps the owner, group and other bits.
    const QFileDevice::Permissions mask =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
        QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & mask, wanted);
    EXPECT_EQ(ReadAll(path), data);
}

TEST_F(SafeFileTest, FileOnReadOnlyFileSystemCannotBeReplaced) {
    const QString path = folder_.filePath("image.jpg");
    ASSERT_TRUE(test::WriteAll(path, "old"));
    // A writable file first, to show that the refusal further down comes from the file's location.
    EXPECT_TRUE(CanReplaceFile(path));

    const QString mountPoint = folder_.filePath("lecture seule");
    test::ScratchTmpfs disk(mountPoint, 64 * 1024);
    const QString locked = mountPoint + "/image.jpg";
    if (disk.Mounted()) {
        ASSERT_TRUE(test::WriteAll(locked, "old"));
        ASSERT_TRUE(disk.RemountReadOnly());
    } else if (::geteuid() != 0) {
        QDir().mkpath(mountPoint);
        ASSERT_TRUE(test::WriteAll(locked, "old"));
        ASSERT_TRUE(QFile::setPermissions(mountPoint, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        GTEST_SKIP() << "root without mount rights: no way to make a file irreplaceable";
    }
    EXPECT_FALSE(CanReplaceFile(locked));
    EXPECT_EQ(ErrorOf(locked, Payload(10)), "Impossible de créer le fichier " + locked.toStdString());
    EXPECT_EQ(ReadAll(locked), "old");
    // Gives the folder its write bit back so that the temporary folder can be deleted. The result
    // is not checked, as the call cannot succeed on the read-only mount.
    QFile::setPermissions(mountPoint,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Keeps the permission, set-id and sticky bits and drops the file type. When stat fails the result
// is 0xFFFFFFFF, which no real mode can equal. stat follows links, so a link yields its target's
// mode.
unsigned ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFF;
}

// chmod is not subject to the umask, so the file gets exactly the bits given.
bool SetMode(const QString& path, unsigned mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// QSaveFile alone copies the bits as the running user sees them, so root turned 0060 into 0660.
TEST_F(SafeFileTest, ReplacedFileKeepsItsPermissionBits) {
    for (const unsigned mode : {0600u, 0644u, 0640u, 0606u, 0060u, 0200u}) {
        SCOPED_TRACE(mode);
        if (::geteuid() != 0 && (mode & S_IWUSR) == 0) {
            continue; // only root may replace a file its owner cannot write
        }
        QTemporaryDir folder;
        const QString path = folder.filePath("image.jpg");
        ASSERT_TRUE(test::WriteAll(path, "old"));
        ASSERT_TRUE(SetMode(path, mode));
        EXPECT_TRUE(CanReplaceFile(path));
        EXPECT_EQ(ErrorOf(path, Payload(30)), "");
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(ReadAll(path), Payload(30));
    }
}

// A new file gets what any new file gets; a replaced private file is never readable by others,
// not even while its copy is written.
TEST_F(SafeFileTest, ANewFileFollowsTheUmask) {
    for (const unsigned mask : {022u, 027u, 077u}) {
        SCOPED_TRACE(mask);
        // The mask is in force only for this one write and is restored before the checks. The
        // expected mode is what it leaves of 0666: 027 gives 0640 and 077 gives 0600.
        const mode_t previous = ::umask(mask);
        // Each mask has its own file name, so the write creates a file each time instead of
        // replacing the previous one.
        const QString path = folder_.filePath(QString("nouveau-%1.png").arg(mask));
        const std::string error = ErrorOf(path, Payload(10));
        ::umask(previous);
        EXPECT_EQ(error, "");
        EXPECT_EQ(ModeOf(path), 0666u & ~mask);
    }
}

// A file made read-only on purpose is not replaced, not even by root.
TEST_F(SafeFileTest, FileWithoutAnyWriteBitIsNeitherReplaceableNorReplaced) {
    for (const unsigned mode : {0444u, 0400u, 0555u, 0000u}) {
        SCOPED_TRACE(mode);
        QTemporaryDir folder;
        const QString path = folder.filePath("image.jpg");
        ASSERT_TRUE(test::WriteAll(path, "old"));
        ASSERT_TRUE(SetMode(path, mode));
        EXPECT_FALSE(CanReplaceFile(path));
        EXPECT_EQ(ErrorOf(path, Payload(30)), "Impossible d'écrire dans " + path.toStdString());
        // Checked before the mode is changed below: the refused write must leave the bits alone
        // too.
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(Entries(folder.path()), QStringList{"image.jpg"});
        // An ordinary user cannot read a file of mode 0000, so reading is allowed again before the
        // content is compared.
        ASSERT_TRUE(SetMode(path, 0600));
        EXPECT_EQ(ReadAll(path), "old");
    }
}

// The picture export follows links by the same rule as the settings: the user's own link to
// the user's own file is written through; a link in a sticky world-writable folder is not.
TEST_F(SafeFileTest, LinksAreFollowedOnlyByTheSafeRule) {
    const QString target = folder_.filePath("vraie.jpg");
    ASSERT_TRUE(test::WriteAll(target, "old"));
    ASSERT_TRUE(SetMode(target, 0640));
    const QString ownLink = folder_.filePath("lien.jpg");
    ASSERT_TRUE(QFile::link(target, ownLink));
    EXPECT_TRUE(CanReplaceFile(ownLink));
    EXPECT_EQ(ErrorOf(ownLink, Payload(40)), "");
    // The link must still be a link: renaming the new copy over it would have left the target with
    // its old content.
    EXPECT_EQ(QFileInfo(ownLink).symLinkTarget(), target);
    EXPECT_EQ(ReadAll(target), Payload(40));
    EXPECT_EQ(ModeOf(target), 0640u);

    const QString shared = folder_.filePath("partage");
    ASSERT_TRUE(QDir().mkdir(shared));
    // Sticky and writable by everyone, the same mode as /tmp usually has.
    ASSERT_TRUE(SetMode(shared, 01777));
    const QString planted = shared + "/image.jpg";
    ASSERT_TRUE(QFile::link(target, planted));
    EXPECT_FALSE(CanReplaceFile(planted));
    EXPECT_EQ(ErrorOf(planted, Payload(50)), "Impossible d'écrire dans " + planted.toStdString());
    EXPECT_EQ(QFileInfo(planted).symLinkTarget(), target);
    // Still the 40 bytes of the first write, so nothing of the refused 50 went through the link.
    EXPECT_EQ(ReadAll(target), Payload(40));
    EXPECT_EQ(Entries(shared), QStringList{"image.jpg"});

    // Opening a pipe for writing normally waits for a reader, and renaming over it would turn it
    // into a regular file. The write has to refuse it, and the last check shows that it is still
    // no regular file.
    const QString fifo = folder_.filePath("tube.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(CanReplaceFile(fifo));
    EXPECT_EQ(ErrorOf(fifo, Payload(10)), "Impossible d'écrire dans " + fifo.toStdString());
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

// The temporary name used to be the target's name and 7 more bytes: a name near the limit could
// be created but never replaced.
TEST_F(SafeFileTest, NamesUpToTheLimitCanBeReplaced) {
    // 251 letters and ".png" make 255 bytes, the usual limit for one name on Linux. In the
    // accented name each é takes two bytes: 125 * 2 + 5 = 255.
    const QString ascii = QString(251, u'a') + ".png";
    const QString accented = QString(125, u'é') + "x.png"; // 255 bytes of UTF-8
    for (const QString& name : {ascii, accented}) {
        ASSERT_EQ(QFile::encodeName(name).size(), 255);
        const QString path = folder_.filePath(name);
        // The first write creates the file and the second replaces it; the different lengths tell
        // which content is there.
        EXPECT_EQ(ErrorOf(path, Payload(30)), "");
        EXPECT_EQ(ErrorOf(path, Payload(40)), "") << "replacing";
        EXPECT_EQ(ReadAll(path), Payload(40));
        // With the file itself gone, whatever is still listed at the end would be a leftover copy.
        ASSERT_TRUE(QFile::remove(path));
    }
    EXPECT_EQ(Entries(folder_.path()), QStringList{});
}

// Moves both the access and the modification time back by the given number of seconds. It has to
// come after the content is written, since writing sets the modification time anew.
bool Age(const QString& path, int seconds) {
    const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// A write killed half-way leaves its copy; the next write in that folder removes it, but not a
// copy another write still holds, a fresh one, nor files of any other naming.
TEST_F(SafeFileTest, StaleCopiesOfOurOwnNamingAreRemovedByTheNextWrite) {
    // The first two are to be removed, the second although it belongs to another target. The
    // others each miss one condition: held is locked, fresh is recent, foreign has neither the
    // leading dot nor the marker, and almost ends in five characters instead of six.
    const QString stale = folder_.filePath(".image.jpg.estampor-Ab12Cd");
    const QString staleOther = folder_.filePath(".notes.ini.estampor-zzzzzz");
    const QString held = folder_.filePath(".image.jpg.estampor-Held00");
    const QString fresh = folder_.filePath(".image.jpg.estampor-Fresh0");
    const QString foreign = folder_.filePath("image.jpg.Ab12Cd");
    const QString almost = folder_.filePath(".image.jpg.estampor-Ab12C");
    for (const QString& name : {stale, staleOther, held, fresh, foreign, almost}) {
        ASSERT_TRUE(test::WriteAll(name, "copie"));
        if (name != fresh) {
            ASSERT_TRUE(Age(name, 3600));
        }
    }
    // An flock lock belongs to the opened file, not to the process, so it also conflicts with a
    // second open made by this same program. The lock must last until the write is over, which is
    // why the descriptor is closed only afterwards.
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(ErrorOf(folder_.filePath("image.jpg"), Payload(10)), "");
    ::close(holder);
    EXPECT_EQ(Entries(folder_.path()),
              (QStringList{".image.jpg.estampor-Ab12C", ".image.jpg.estampor-Fresh0",
                           ".image.jpg.estampor-Held00", "image.jpg", "image.jpg.Ab12Cd"}));
}

// Root saving with a user's HOME (sudo -E) must not make the user's file root's.
TEST_F(SafeFileTest, RootReplacingAUsersFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can replace a file of another owner";
    }
    const QString path = folder_.filePath("estampor.ini");
    ASSERT_TRUE(test::WriteAll(path, "old"));
    // The two numbers differ, so an owner and group that were swapped would be noticed.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 54321, 54322), 0);
    ASSERT_TRUE(SetMode(path, 0600));
    EXPECT_EQ(ErrorOf(path, Payload(30)), "");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 54321u);
    EXPECT_EQ(st.st_gid, 54322u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadAll(path), Payload(30));
}

// A path given without a folder is relative to the working folder, and so are the links in it.
TEST_F(SafeFileTest, RelativePathThroughARelativeLinkReachesTheFileBesideIt) {
    // The working folder is shared by the whole process. Both results are stored while it is
    // changed and checked once it is restored, from then on with absolute paths.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    ASSERT_TRUE(test::WriteAll("vraie.jpg", "old"));
    ASSERT_TRUE(QFile::link("vraie.jpg", "lien.jpg"));
    const std::string error = ErrorOf("lien.jpg", Payload(25));
    const bool canReplace = CanReplaceFile("lien.jpg");
    QDir::setCurrent(saved);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(canReplace);
    EXPECT_EQ(ReadAll(folder_.filePath("vraie.jpg")), Payload(25));
    // symLinkTarget reports an absolute path even though the link itself holds only the relative
    // name.
    EXPECT_EQ(QFileInfo(folder_.filePath("lien.jpg")).symLinkTarget(), folder_.filePath("vraie.jpg"));
}

} // namespace
} // namespace estampor
