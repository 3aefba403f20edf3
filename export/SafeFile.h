#pragma once
// Whole-file writes that never leave a torn or half-written file: the data goes to a temporary
// file in the target's folder, every write is checked, the data is synced to the disk and the
// file closed (both checked), and only then is it renamed over the target. On any failure the
// old file, if any, is left as it was and the temporary file is removed.

#include <QFileDevice>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace estampor {

// What a write to a path would replace. A symbolic link is followed only when the user running
// the program made it to one of their own files (as dotfile managers do): every link on the way
// and the final file belong to that user, the final file is a regular file, and no link sits in
// a sticky world-writable folder such as /tmp, where anyone may plant one.
struct ReplaceTarget {
    enum class Kind {
        Missing, // nothing to follow at path: a new file is created there
        Regular, // a regular file, path itself or the end of its links
        Refused, // a folder, a device, a FIFO, a socket, or a link that must not be followed
    };
    Kind kind = Kind::Missing;
    QString path;       // the name that is replaced: path itself, or the end of its links
    unsigned mode = 0;  // permission bits (0777) of a Regular file
    unsigned owner = 0; // user and group of a Regular file
    unsigned group = 0;
};
ReplaceTarget FindReplaceTarget(const QString& path);

// Throws std::runtime_error:
//   "Impossible de créer le fichier <path>" when the temporary file cannot be created,
//   "Impossible d'écrire dans <path>" when a write, the flush or the rename fails, when path
//   is refused by FindReplaceTarget, or when the file there has no write bit at all (a file
//   made read-only on purpose stays so, even for root).
// permissions, when given, are those of the new file (set before it takes the target's name);
// otherwise a replaced file keeps its permission bits. A file replaced by root keeps its owner
// and group (root saving with another user's HOME must not take the user's files).
// failAfter, when given, makes writes fail after that many bytes as they do on a full disk (the
// bytes before it really reach the temporary file): how the callers' failure paths are tried.
// failAt makes one later step fail as it would on a failing disk.
//
// The temporary file is named "." + the target's name (cut so that the whole stays within the
// file system's name limit) + ".estampor-" + six random letters or digits. Copies of that naming
// left in the folder by a write that was killed are removed by the next write there (see
// RemoveStaleCopies).
enum class WriteStep { Sync, Close, Rename };
void WriteFileAtomically(const QString& path, const void* data, std::size_t size,
                         std::optional<QFileDevice::Permissions> permissions = std::nullopt,
                         std::optional<std::int64_t> failAfter = std::nullopt,
                         std::optional<WriteStep> failAt = std::nullopt);

// Removes from folder the temporary copies of the naming above that no write holds any longer
// (a write holds a lock on its copy) and that are at least minimumAge seconds old, owned by the
// running user. Returns how many were removed.
int RemoveStaleCopies(const QString& folder, int minimumAge = 60);

// The temporary name used for a target named `name` (without the random part's letters: the
// six 'X' stand for them).
QByteArray TemporaryNamePattern(const QByteArray& name);

// Whether an existing file at path could be replaced by WriteFileAtomically: FindReplaceTarget
// accepts it, it has a write bit, the file itself is writable and its folder lets a new entry
// take its name.
bool CanReplaceFile(const QString& path);

} // namespace estampor
