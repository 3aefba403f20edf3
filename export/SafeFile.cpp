#include "export/SafeFile.h"

#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace estampor {

namespace {
std::runtime_error Failure(const char* prefix, const QString& path) {
    return std::runtime_error((QString::fromUtf8(prefix) + path).toStdString());
}

// Links deeper than this are refused, as the kernel refuses them.
constexpr int kMaxLinkHops = 40;

QString FolderOf(const QString& name) {
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash < 0) {
        return QStringLiteral(".");
    }
    return slash == 0 ? QStringLiteral("/") : name.left(slash);
}

// A sticky world-writable folder (/tmp, /var/tmp) is where another user can plant a link.
bool IsSharedStickyFolder(const QString& folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        return true;
    }
    return (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
}

std::optional<QString> LinkText(const QString& link) {
    QByteArray buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer.data(), buffer.size());
    if (n <= 0 || n >= buffer.size()) {
        return std::nullopt;
    }
    buffer.truncate(n);
    return QFile::decodeName(buffer);
}

struct Bit {
    unsigned mode;
    QFileDevice::Permission permission;
};
constexpr Bit kBits[] = {
    {S_IRUSR, QFileDevice::ReadOwner}, {S_IWUSR, QFileDevice::WriteOwner}, {S_IXUSR, QFileDevice::ExeOwner},
    {S_IRGRP, QFileDevice::ReadGroup}, {S_IWGRP, QFileDevice::WriteGroup}, {S_IXGRP, QFileDevice::ExeGroup},
    {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}, {S_IXOTH, QFileDevice::ExeOther},
};

// Qt's owner bits and user bits are the same on this platform: the owner's are taken.
unsigned ModeOf(QFileDevice::Permissions permissions) {
    unsigned mode = 0;
    for (const Bit& bit : kBits) {
        if (permissions.testFlag(bit.permission)) {
            mode |= bit.mode;
        }
    }
    return mode;
}

constexpr unsigned kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
} // namespace

ReplaceTarget FindReplaceTarget(const QString& path) {
    const uid_t user = ::geteuid();
    QString current = path;
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        struct stat st {};
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0) {
            // Nothing at the name itself: the writer creates it (or reports why it cannot).
            // A link leading nowhere would create a file somewhere else: refused.
            return hops == 0 ? ReplaceTarget{ReplaceTarget::Kind::Missing, path, 0}
                             : ReplaceTarget{ReplaceTarget::Kind::Refused, path, 0};
        }
        if (S_ISLNK(st.st_mode)) {
            const std::optional<QString> text = LinkText(current);
            if (st.st_uid != user || !text || IsSharedStickyFolder(FolderOf(current))) {
                return {ReplaceTarget::Kind::Refused, path, 0};
            }
            // Not cleaned: ".." after a linked folder must mean what the kernel makes of it.
            current = text->startsWith(u'/') ? *text : FolderOf(current) + u'/' + *text;
            continue;
        }
        if (!S_ISREG(st.st_mode) || (hops > 0 && st.st_uid != user)) {
            return {ReplaceTarget::Kind::Refused, path, 0};
        }
        return {ReplaceTarget::Kind::Regular, current, static_cast<unsigned>(st.st_mode & 0777), st.st_uid,
                st.st_gid};
    }
    return {ReplaceTarget::Kind::Refused, path, 0};
}

namespace {
constexpr char kCopyMark[] = ".estampor-";
constexpr int kRandomLetters = 6;
// Room left for the mark, the random letters and the leading dot within NAME_MAX.
constexpr qsizetype kMaxKeptName = NAME_MAX - 1 - (sizeof(kCopyMark) - 1) - kRandomLetters;

bool IsCopyName(const char* name) {
    const std::size_t length = std::strlen(name);
    const std::size_t mark = sizeof(kCopyMark) - 1;
    if (name[0] != '.' || length < 1 + mark + kRandomLetters) {
        return false;
    }
    const char* tail = name + length - kRandomLetters;
    if (std::memcmp(tail - mark, kCopyMark, mark) != 0) {
        return false;
    }
    return std::all_of(tail, tail + kRandomLetters,
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

QByteArray RandomLetters() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomLetters] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Only the uniqueness matters, and O_EXCL checks it.
        const auto seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr));
        for (int i = 0; i < kRandomLetters; ++i) {
            bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
        }
    }
    QByteArray letters(kRandomLetters, 'X');
    for (int i = 0; i < kRandomLetters; ++i) {
        letters[i] = kLetters[bytes[i] % (sizeof(kLetters) - 1)];
    }
    return letters;
}

// Cut at a UTF-8 sequence's start, so that the name stays readable.
QByteArray KeptName(const QByteArray& name) {
    if (name.size() <= kMaxKeptName) {
        return name;
    }
    qsizetype cut = kMaxKeptName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.left(cut);
}

bool WriteEverything(int fd, const char* data, std::size_t size, std::optional<std::int64_t> limit) {
    std::size_t allowed = size;
    if (limit) {
        allowed =
            static_cast<std::size_t>(std::clamp<std::int64_t>(*limit, 0, static_cast<std::int64_t>(size)));
    }
    std::size_t done = 0;
    while (done < allowed) {
        const ssize_t n = ::write(fd, data + done, std::min<std::size_t>(allowed - done, 1 << 30));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return allowed == size;
}

// The temporary copy being written: removed unless it was renamed over the target.
class TemporaryCopy {
  public:
    TemporaryCopy(const QString& folder, const QByteArray& name) {
        const QByteArray base = QFile::encodeName(folder) + '/' + TemporaryNamePattern(name);
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            path_ = base;
            path_.replace(path_.size() - kRandomLetters, kRandomLetters, RandomLetters());
            // Private while it is written; its final bits are set before it takes the name.
            fd_ = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd_ >= 0) {
            // Held until the copy is closed: a copy without it is one whose writer is gone.
            ::flock(fd_, LOCK_EX | LOCK_NB);
        }
    }
    ~TemporaryCopy() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!renamed_ && !path_.isEmpty()) {
            ::unlink(path_.constData());
        }
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    int Descriptor() const { return fd_; }
    bool Close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }
    bool RenameTo(const QByteArray& target) {
        renamed_ = ::rename(path_.constData(), target.constData()) == 0;
        return renamed_;
    }

  private:
    QByteArray path_;
    int fd_ = -1;
    bool renamed_ = false;
};

// The process's umask, read without changing it (umask() sets it, which threads would see).
unsigned CurrentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    return mask & 0777;
                }
            }
        }
    }
    return 022;
}

// Makes the rename itself durable; a failure here no longer puts the old file at risk.
void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

QByteArray TemporaryNamePattern(const QByteArray& name) {
    return '.' + KeptName(name) + kCopyMark + QByteArray(kRandomLetters, 'X');
}

int RemoveStaleCopies(const QString& folder, int minimumAge) {
    const QByteArray encoded = QFile::encodeName(folder);
    const int folderFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return 0;
    }
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return 0;
    }
    const uid_t user = ::geteuid();
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsCopyName(entry->d_name)) {
            continue;
        }
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        // A copy still being written holds its lock; a fresh one may not have taken it yet.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user &&
            now - st.st_mtime >= minimumAge && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named {};
            // Only the file that was checked, should the name have been taken meanwhile.
            if (::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_ino == st.st_ino && named.st_dev == st.st_dev &&
                ::unlinkat(folderFd, entry->d_name, 0) == 0) {
                ++removed;
            }
        }
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

void WriteFileAtomically(const QString& path, const void* data, std::size_t size,
                         std::optional<QFileDevice::Permissions> permissions,
                         std::optional<std::int64_t> failAfter, std::optional<WriteStep> failAt) {
    const ReplaceTarget target = FindReplaceTarget(path);
    const bool replacing = target.kind == ReplaceTarget::Kind::Regular;
    if (target.kind == ReplaceTarget::Kind::Refused || (replacing && (target.mode & kAnyWriteBit) == 0)) {
        throw Failure("Impossible d'écrire dans ", path);
    }
    // The links were followed above: the copy goes beside their end and takes its name.
    const QString folder = FolderOf(target.path);
    const QByteArray name = QFile::encodeName(target.path.mid(target.path.lastIndexOf(u'/') + 1));
    RemoveStaleCopies(folder);
    TemporaryCopy copy(folder, name);
    const int fd = copy.Descriptor();
    if (fd < 0) {
        throw Failure("Impossible de créer le fichier ", path);
    }
    // Root replacing another user's file hands it back to that user, and the bits are set
    // exactly (the umask and root's rights must not change them).
    if (replacing && ::geteuid() == 0 && ::fchown(fd, target.owner, target.group) != 0) {
        throw Failure("Impossible de créer le fichier ", path);
    }
    // A new file gets what any new file gets: 0666 less the umask.
    unsigned mode = 0666 & ~CurrentUmask();
    if (permissions) {
        mode = ModeOf(*permissions);
    } else if (replacing) {
        mode = target.mode;
    }
    if (::fchmod(fd, mode) != 0) {
        throw Failure("Impossible de créer le fichier ", path);
    }
    const bool written = WriteEverything(fd, static_cast<const char*>(data), size, failAfter);
    // A full disk may show only when the data is synced (a delayed allocation) or at the close
    // (a network file system): each is checked before the old file is given up.
    if (!written || failAt == WriteStep::Sync || ::fsync(fd) != 0) {
        throw Failure("Impossible d'écrire dans ", path);
    }
    if (!copy.Close() || failAt == WriteStep::Close) {
        throw Failure("Impossible d'écrire dans ", path);
    }
    if (failAt == WriteStep::Rename || !copy.RenameTo(QFile::encodeName(target.path))) {
        throw Failure("Impossible d'écrire dans ", path);
    }
    SyncFolder(folder);
}

bool CanReplaceFile(const QString& path) {
    const ReplaceTarget target = FindReplaceTarget(path);
    if (target.kind == ReplaceTarget::Kind::Refused || (target.mode & kAnyWriteBit) == 0) {
        return false;
    }
    const QFileInfo info(target.path);
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // access() also answers for a read-only file system, where root's rights do not help.
    return ::access(file.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK | X_OK) == 0;
}

} // namespace estampor
