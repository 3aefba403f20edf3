#pragma once
// The pixel work of the image edits: negative and grey in place, the crop of a zone
// marked on the preview, and the sizes of the three reductions. No Qt here; the
// window's handlers only decide when to run these and what to do with the result.

#include "image/Bitmap24.h"

#include <cstdint>

namespace estampor {

// Every byte of every pixel becomes 255 - b, row by row, in place. The row padding is
// left as it was. Applying it twice gives the image back.
void Negate(Bitmap24& image);

// Every pixel's three bytes become (blue + green + red) div 3, in place.
void MakeGrey(Bitmap24& image);

// A zone of the image: columns X1 .. X2 - 1 and rows Y1 .. Y2 - 1 (X2 and Y2 excluded),
// with 0 <= X1 <= X2 <= width and 0 <= Y1 <= Y2 <= height.
struct ImageZone {
    std::int32_t X1 = 0;
    std::int32_t Y1 = 0;
    std::int32_t X2 = 0;
    std::int32_t Y2 = 0;

    std::int32_t Width() const { return X2 - X1; }
    std::int32_t Height() const { return Y2 - Y1; }
    friend bool operator==(const ImageZone&, const ImageZone&) = default;
};

// One preview coordinate into the image: (coordinate - offset) / scale, divided in 80-bit
// extended precision and rounded to the nearest integer (a tie to the even one), then
// clamped to 0 .. limit. A scale that makes the quotient undefined (0 / 0) gives 0.
std::int32_t PreviewToImage(std::int32_t coordinate, std::int32_t offset, double scale, std::int32_t limit);

// The marked zone (two corners in preview pixels, in either order) in image pixels, using
// the geometry of the last preview drawing; the zone is cut at the image's edges.
ImageZone MarkToImageZone(std::int32_t startX, std::int32_t startY, std::int32_t endX, std::int32_t endY,
                          double previewScale, std::int32_t previewOffsetX, std::int32_t previewOffsetY,
                          std::int32_t imageWidth, std::int32_t imageHeight);

// A new image holding the zone's pixels. The zone must lie inside the image (as
// MarkToImageZone makes it); throws std::out_of_range otherwise.
Bitmap24 CropCopy(const Bitmap24& image, const ImageZone& zone);

enum class Reduction { SeventyFive, SixtySix, Fifty };

struct ImageSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// 75 %: (3 W) div 4; 66 %: (2 W) div 3; 50 %: W div 2 (heights alike). Products are taken
// in 64 bits so that no side of a 32-bit image overflows.
ImageSize ReducedSize(std::int32_t width, std::int32_t height, Reduction reduction);

} // namespace estampor
