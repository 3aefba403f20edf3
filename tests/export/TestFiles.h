#pragma once
// Small helpers shared by the export tests: temporary folders, whole-file reads, folder
// listings and a scratch tmpfs.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace estampor::test {

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Every entry of a folder, hidden ones included (a leftover temporary file would be hidden).
inline QStringList Entries(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A tmpfs of a few kilobytes mounted on a fresh folder, for real full-disk and read-only
// file-system cases. Needs root; Mounted() is false where mounting is not allowed.
class ScratchTmpfs {
  public:
    explicit ScratchTmpfs(const QString& folder, std::size_t bytes) : folder_(folder) {
        QDir().mkpath(folder_);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~ScratchTmpfs() {
        if (mounted_) {
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
        }
    }
    ScratchTmpfs(const ScratchTmpfs&) = delete;
    ScratchTmpfs& operator=(const ScratchTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    // Makes the file system read-only (after the test put its files there).
    bool RemountReadOnly() {
        return mounted_ && ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs",
                                   MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    QString folder_;
    bool mounted_ = false;
};

// Fills the file system that holds folder: a file there takes every byte left, so that the
// next write of even one byte fails as on a full disk. Returns false when the disk never filled.
inline bool FillUp(const QString& folder) {
    QFile filler(folder + "/remplissage");
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const QByteArray chunk(4096, 'f');
    for (int i = 0; i < 1 << 20; ++i) {
        if (filler.write(chunk) != chunk.size()) {
            // Whatever part of the last page was still free is taken too.
            for (int n = 0; n < 4096 && filler.write("f", 1) == 1;) {
                ++n;
            }
            return true;
        }
    }
    return false;
}

// A local date and time, normalised by mktime (which also fills the day of the week that
// some date formats print).
inline std::tm LocalCalendarTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    std::mktime(&t);
    return t;
}

} // namespace estampor::test
