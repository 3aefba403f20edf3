#pragma once
// Whole-file writes that never leave a torn or half-written file: the data goes to a temporary
// file in the target's folder, every write and the final flush are checked, and only a complete
// file is renamed over the target. On any failure the old file, if any, is left as it was.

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
    QString path;      // the name that is replaced: path itself, or the end of its links
    unsigned mode = 0; // permission bits (0777) of a Regular file
};
ReplaceTarget FindReplaceTarget(const QString& path);

// Throws std::runtime_error:
//   "Impossible de créer le fichier <path>" when the temporary file cannot be created,
//   "Impossible d'écrire dans <path>" when a write, the flush or the rename fails, when path
//   is refused by FindReplaceTarget, or when the file there has no write bit at all (a file
//   made read-only on purpose stays so, even for root).
// permissions, when given, are those of the new file (set before it takes the target's name);
// otherwise a replaced file keeps its permission bits.
// failAfter, when given, makes writes fail after that many bytes as they do on a full disk (the
// bytes before it really reach the temporary file): how the callers' failure paths are tried.
void WriteFileAtomically(const QString& path, const void* data, std::size_t size,
                         std::optional<QFileDevice::Permissions> permissions = std::nullopt,
                         std::optional<std::int64_t> failAfter = std::nullopt);

// Whether an existing file at path could be replaced by WriteFileAtomically: FindReplaceTarget
// accepts it, it has a write bit, the file itself is writable and its folder lets a new entry
// take its name.
bool CanReplaceFile(const QString& path);

} // namespace estampor
