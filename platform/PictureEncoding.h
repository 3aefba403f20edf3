#pragma once
// The clipboard's file formats, written straight from a Bitmap24's rows: no intermediate
// QImage, and a PNG encoder fast enough to run right after each grab.

#include "image/Bitmap24.h"

#include <QByteArray>

#include <atomic>

namespace estampor::platform {

// A 24-bit bottom-up BMP: the rows are already in the file's layout, so this is a row copy.
QByteArray EncodeBmp(const Bitmap24& picture);

// An 8-bit RGB PNG, each row filtered with Average, compressed at zlib `level` (0 stores, 1-2 are
// the fast settings). Returns an empty array when `cancel` becomes true during the work.
QByteArray EncodePng(const Bitmap24& picture, int level, const std::atomic<bool>* cancel = nullptr);

} // namespace estampor::platform
