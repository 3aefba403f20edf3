#include "export/SafeFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace estampor {

namespace {
std::runtime_error Failure(const char* prefix, const QString& path) {
    return std::runtime_error((QString::fromUtf8(prefix) + path).toStdString());
}

// Writes everything or reports failure; `limit` may cut the write short like a full disk.
bool WriteAll(QSaveFile& file, const char* data, qint64 size, std::optional<std::int64_t> limit) {
    qint64 allowed = size;
    if (limit) {
        allowed = std::clamp<qint64>(*limit, 0, size);
    }
    qint64 done = 0;
    while (done < allowed) {
        const qint64 n = file.write(data + done, allowed - done);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return allowed == size;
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

QFileDevice::Permissions PermissionsOf(unsigned mode) {
    struct Bit {
        unsigned mode;
        QFileDevice::Permission permission;
    };
    static constexpr Bit kBits[] = {
        {S_IRUSR, QFileDevice::ReadOwner},  {S_IWUSR, QFileDevice::WriteOwner},
        {S_IXUSR, QFileDevice::ExeOwner},   {S_IRGRP, QFileDevice::ReadGroup},
        {S_IWGRP, QFileDevice::WriteGroup}, {S_IXGRP, QFileDevice::ExeGroup},
        {S_IROTH, QFileDevice::ReadOther},  {S_IWOTH, QFileDevice::WriteOther},
        {S_IXOTH, QFileDevice::ExeOther},
    };
    QFileDevice::Permissions permissions;
    for (const Bit& bit : kBits) {
        if ((mode & bit.mode) != 0) {
            permissions |= bit.permission;
        }
    }
    return permissions;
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
        return {ReplaceTarget::Kind::Regular, current, static_cast<unsigned>(st.st_mode & 0777)};
    }
    return {ReplaceTarget::Kind::Refused, path, 0};
}

void WriteFileAtomically(const QString& path, const void* data, std::size_t size,
                         std::optional<QFileDevice::Permissions> permissions,
                         std::optional<std::int64_t> failAfter) {
    const ReplaceTarget target = FindReplaceTarget(path);
    const bool replacing = target.kind == ReplaceTarget::Kind::Regular;
    if (target.kind == ReplaceTarget::Kind::Refused || (replacing && (target.mode & kAnyWriteBit) == 0)) {
        throw Failure("Impossible d'écrire dans ", path);
    }
    // The links were followed above, under the rules QSaveFile does not know: it gets their end.
    QSaveFile file(target.path);
    // Never fall back to writing the target in place: that is exactly the torn file we avoid.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Failure("Impossible de créer le fichier ", path);
    }
    // QSaveFile copies the old permissions as seen by the running user, which for root adds
    // the owner's write bit: set the old bits exactly.
    if (!permissions && replacing) {
        permissions = PermissionsOf(target.mode);
    }
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        throw Failure("Impossible de créer le fichier ", path);
    }
    // QSaveFile::write cannot take more than qint64 at once; no picture comes near that.
    if (!WriteAll(file, static_cast<const char*>(data), static_cast<qint64>(size), failAfter)) {
        file.cancelWriting();
        throw Failure("Impossible d'écrire dans ", path);
    }
    // commit() flushes, closes and renames; a full disk can show up here too.
    if (!file.commit()) {
        throw Failure("Impossible d'écrire dans ", path);
    }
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
