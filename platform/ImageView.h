#pragma once
// A Bitmap24 seen as a QImage without copying: the rows already have the padded
// blue-green-red layout of Format_BGR888.

#include "image/Bitmap24.h"

#include <QImage>

namespace estampor::platform {

// Valid while `image` lives and keeps its size; writing through it changes `image`.
inline QImage ImageView(const Bitmap24& image) {
    return QImage(image.Data(), image.Width(), image.Height(), static_cast<qsizetype>(image.Stride()),
                  QImage::Format_BGR888);
}

} // namespace estampor::platform
