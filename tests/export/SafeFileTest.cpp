#include "export/SafeFile.h"

#include "tests/export/TestFiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace estampor {
namespace {

using testfiles::Entries;
using testfiles::ReadAll;

QByteArray Payload(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    }
    return data;
}

std::string ErrorOf(const QString& path, const QByteArray& data,
                    std::optional<std::int64_t> failAfter = std::nullopt) {
    try {
        WriteFileAtomically(path, data.constData(), static_cast<std::size_t>(data.size()), std::nullopt,
                            failAfter);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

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
    for (const std::int64_t cut :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{2048}, std::int64_t{4095}}) {
        for (const bool hadOldFile : {true, false}) {
            QTemporaryDir folder;
            const QString path = folder.filePath("image.jpg");
            if (hadOldFile) {
                ASSERT_TRUE(testfiles::WriteAll(path, old));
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
    testfiles::ScratchTmpfs disk(mountPoint, 64 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here; the write-failure seam covers this case";
    }
    const QString path = mountPoint + "/image.jpg";
    const QByteArray old = Payload(1000);
    ASSERT_TRUE(testfiles::WriteAll(path, old));
    EXPECT_EQ(ErrorOf(path, Payload(256 * 1024)), "Impossible d'écrire dans " + path.toStdString());
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(Entries(mountPoint), QStringList{"image.jpg"});
    // The space of the failed attempt was given back: a file that fits is written.
    EXPECT_EQ(ErrorOf(path, Payload(20000)), "");
    EXPECT_EQ(ReadAll(path), Payload(20000));
}

TEST_F(SafeFileTest, MissingFolderIsReportedAsFileThatCannotBeCreated) {
    const QString path = folder_.filePath("absent/image.jpg");
    EXPECT_EQ(ErrorOf(path, Payload(10)), "Impossible de créer le fichier " + path.toStdString());
    EXPECT_FALSE(QFileInfo::exists(folder_.filePath("absent")));
}

TEST_F(SafeFileTest, PermissionsAreThoseAskedForEvenWhenReplacing) {
    const QString path = folder_.filePath("lanceur");
    ASSERT_TRUE(testfiles::WriteAll(path, "old"));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileDevice::Permissions wanted =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther;
    const QByteArray data = Payload(50);
    WriteFileAtomically(path, data.constData(), static_cast<std::size_t>(data.size()), wanted);
    const QFileDevice::Permissions mask =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
        QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & mask, wanted);
    EXPECT_EQ(ReadAll(path), data);
}

TEST_F(SafeFileTest, FileOnReadOnlyFileSystemCannotBeReplaced) {
    const QString path = folder_.filePath("image.jpg");
    ASSERT_TRUE(testfiles::WriteAll(path, "old"));
    EXPECT_TRUE(CanReplaceFile(path));

    const QString mountPoint = folder_.filePath("lecture seule");
    testfiles::ScratchTmpfs disk(mountPoint, 64 * 1024);
    const QString locked = mountPoint + "/image.jpg";
    if (disk.Mounted()) {
        ASSERT_TRUE(testfiles::WriteAll(locked, "old"));
        ASSERT_TRUE(disk.RemountReadOnly());
    } else if (::geteuid() != 0) {
        QDir().mkpath(mountPoint);
        ASSERT_TRUE(testfiles::WriteAll(locked, "old"));
        ASSERT_TRUE(QFile::setPermissions(mountPoint, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        GTEST_SKIP() << "root without mount rights: no way to make a file irreplaceable";
    }
    EXPECT_FALSE(CanReplaceFile(locked));
    EXPECT_EQ(ErrorOf(locked, Payload(10)), "Impossible de créer le fichier " + locked.toStdString());
    EXPECT_EQ(ReadAll(locked), "old");
    QFile::setPermissions(mountPoint,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

unsigned ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFF;
}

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
        ASSERT_TRUE(testfiles::WriteAll(path, "old"));
        ASSERT_TRUE(SetMode(path, mode));
        EXPECT_TRUE(CanReplaceFile(path));
        EXPECT_EQ(ErrorOf(path, Payload(30)), "");
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(ReadAll(path), Payload(30));
    }
}

// A file made read-only on purpose is not replaced, not even by root.
TEST_F(SafeFileTest, FileWithoutAnyWriteBitIsNeitherReplaceableNorReplaced) {
    for (const unsigned mode : {0444u, 0400u, 0555u, 0000u}) {
        SCOPED_TRACE(mode);
        QTemporaryDir folder;
        const QString path = folder.filePath("image.jpg");
        ASSERT_TRUE(testfiles::WriteAll(path, "old"));
        ASSERT_TRUE(SetMode(path, mode));
        EXPECT_FALSE(CanReplaceFile(path));
        EXPECT_EQ(ErrorOf(path, Payload(30)), "Impossible d'écrire dans " + path.toStdString());
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(Entries(folder.path()), QStringList{"image.jpg"});
        ASSERT_TRUE(SetMode(path, 0600));
        EXPECT_EQ(ReadAll(path), "old");
    }
}

// The picture export follows links by the same rule as the settings: the user's own link to
// the user's own file is written through; a link in a sticky world-writable folder is not.
TEST_F(SafeFileTest, LinksAreFollowedOnlyByTheSafeRule) {
    const QString target = folder_.filePath("vraie.jpg");
    ASSERT_TRUE(testfiles::WriteAll(target, "old"));
    ASSERT_TRUE(SetMode(target, 0640));
    const QString ownLink = folder_.filePath("lien.jpg");
    ASSERT_TRUE(QFile::link(target, ownLink));
    EXPECT_TRUE(CanReplaceFile(ownLink));
    EXPECT_EQ(ErrorOf(ownLink, Payload(40)), "");
    EXPECT_EQ(QFileInfo(ownLink).symLinkTarget(), target);
    EXPECT_EQ(ReadAll(target), Payload(40));
    EXPECT_EQ(ModeOf(target), 0640u);

    const QString shared = folder_.filePath("partage");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_TRUE(SetMode(shared, 01777));
    const QString planted = shared + "/image.jpg";
    ASSERT_TRUE(QFile::link(target, planted));
    EXPECT_FALSE(CanReplaceFile(planted));
    EXPECT_EQ(ErrorOf(planted, Payload(50)), "Impossible d'écrire dans " + planted.toStdString());
    EXPECT_EQ(QFileInfo(planted).symLinkTarget(), target);
    EXPECT_EQ(ReadAll(target), Payload(40));
    EXPECT_EQ(Entries(shared), QStringList{"image.jpg"});

    const QString fifo = folder_.filePath("tube.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(CanReplaceFile(fifo));
    EXPECT_EQ(ErrorOf(fifo, Payload(10)), "Impossible d'écrire dans " + fifo.toStdString());
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

// A path given without a folder is relative to the working folder, and so are the links in it.
TEST_F(SafeFileTest, RelativePathThroughARelativeLinkReachesTheFileBesideIt) {
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    ASSERT_TRUE(testfiles::WriteAll("vraie.jpg", "old"));
    ASSERT_TRUE(QFile::link("vraie.jpg", "lien.jpg"));
    const std::string error = ErrorOf("lien.jpg", Payload(25));
    const bool canReplace = CanReplaceFile("lien.jpg");
    QDir::setCurrent(saved);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(canReplace);
    EXPECT_EQ(ReadAll(folder_.filePath("vraie.jpg")), Payload(25));
    EXPECT_EQ(QFileInfo(folder_.filePath("lien.jpg")).symLinkTarget(), folder_.filePath("vraie.jpg"));
}

} // namespace
} // namespace estampor
