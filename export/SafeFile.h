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

// Throws std::runtime_error:
//   "Impossible de créer le fichier <path>" when the temporary file cannot be created,
//   "Impossible d'écrire dans <path>" when a write, the flush or the rename fails.
// permissions, when given, are those of the new file (set before it takes the target's name).
// failAfter, when given, makes writes fail after that many bytes as they do on a full disk (the
// bytes before it really reach the temporary file): how the callers' failure paths are tried.
void WriteFileAtomically(const QString& path, const void* data, std::size_t size,
                         std::optional<QFileDevice::Permissions> permissions = std::nullopt,
                         std::optional<std::int64_t> failAfter = std::nullopt);

// Whether an existing file at path could be replaced by WriteFileAtomically: the file itself
// is writable and its folder lets a new entry take its name.
bool CanReplaceFile(const QString& path);

} // namespace estampor
