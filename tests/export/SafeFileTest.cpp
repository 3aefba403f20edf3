#include "export/SafeFile.h"

#include "tests/export/TestFiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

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

} // namespace
} // namespace estampor
