#include "export/SafeFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <algorithm>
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
} // namespace

void WriteFileAtomically(const QString& path, const void* data, std::size_t size,
                         std::optional<QFileDevice::Permissions> permissions,
                         std::optional<std::int64_t> failAfter) {
    QSaveFile file(path);
    // Never fall back to writing the target in place: that is exactly the torn file we avoid.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Failure("Impossible de créer le fichier ", path);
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
    const QFileInfo info(path);
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // access() also answers for a read-only file system, where root's rights do not help.
    return ::access(file.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK | X_OK) == 0;
}

} // namespace estampor
