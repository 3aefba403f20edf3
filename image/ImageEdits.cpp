#include "image/ImageEdits.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace estampor {

namespace {
std::size_t RowBytes(const Bitmap24& image) { return static_cast<std::size_t>(image.Width()) * 3; }
} // namespace

void Negate(Bitmap24& image) {
    if (image.Empty()) {
        return;
    }
    const std::size_t bytes = RowBytes(image);
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        std::uint8_t* row = image.Row(y);
        // 255 - b is the complement of b; a plain byte loop that the compiler widens to vectors.
        for (std::size_t i = 0; i < bytes; ++i) {
            row[i] = static_cast<std::uint8_t>(~row[i]);
        }
    }
}

void MakeGrey(Bitmap24& image) {
    if (image.Empty()) {
        return;
    }
    const std::int32_t width = image.Width();
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        std::uint8_t* pixel = image.Row(y);
        for (std::int32_t x = 0; x < width; ++x, pixel += 3) {
            const unsigned sum = unsigned{pixel[0]} + pixel[1] + pixel[2];
            const auto grey = static_cast<std::uint8_t>(sum / 3);
            pixel[0] = grey;
            pixel[1] = grey;
            pixel[2] = grey;
        }
    }
}

std::int32_t PreviewToImage(std::int32_t coordinate, std::int32_t offset, double scale, std::int32_t limit) {
    // The difference of two 32-bit values needs 33 bits; long double holds it exactly.
    const long double difference =
        static_cast<long double>(static_cast<std::int64_t>(coordinate) - static_cast<std::int64_t>(offset));
    const long double quotient = difference / static_cast<long double>(scale);
    if (std::isnan(quotient)) {
        return 0;
    }
    // Clamp before converting, so an infinite or huge quotient never reaches the integer cast.
    if (quotient <= 0.0L) {
        return 0;
    }
    if (quotient >= static_cast<long double>(limit)) {
        return limit;
    }
    // rint in the default rounding mode: nearest, an exact half to the even integer.
    const long double rounded = std::rint(quotient);
    return static_cast<std::int32_t>(rounded);
}

ImageZone MarkToImageZone(std::int32_t startX, std::int32_t startY, std::int32_t endX, std::int32_t endY,
                          double previewScale, std::int32_t previewOffsetX, std::int32_t previewOffsetY,
                          std::int32_t imageWidth, std::int32_t imageHeight) {
    ImageZone zone;
    zone.X1 = PreviewToImage(startX, previewOffsetX, previewScale, imageWidth);
    zone.X2 = PreviewToImage(endX, previewOffsetX, previewScale, imageWidth);
    if (zone.X1 > zone.X2) {
        std::swap(zone.X1, zone.X2);
    }
    zone.Y1 = PreviewToImage(startY, previewOffsetY, previewScale, imageHeight);
    zone.Y2 = PreviewToImage(endY, previewOffsetY, previewScale, imageHeight);
    if (zone.Y1 > zone.Y2) {
        std::swap(zone.Y1, zone.Y2);
    }
    return zone;
}

Bitmap24 CropCopy(const Bitmap24& image, const ImageZone& zone) {
    if (zone.X1 < 0 || zone.Y1 < 0 || zone.X1 > zone.X2 || zone.Y1 > zone.Y2 || zone.X2 > image.Width() ||
        zone.Y2 > image.Height()) {
        throw std::out_of_range("Zone outside the image");
    }
    Bitmap24 result = Bitmap24::Uninitialized(zone.Width(), zone.Height());
    const std::size_t bytes = RowBytes(result);
    if (bytes == 0) {
        return result;
    }
    const std::size_t left = static_cast<std::size_t>(zone.X1) * 3;
    for (std::int32_t y = 0; y < result.Height(); ++y) {
        std::memcpy(result.Row(y), image.Row(zone.Y1 + y) + left, bytes);
    }
    return result;
}

ImageSize ReducedSize(std::int32_t width, std::int32_t height, Reduction reduction) {
    std::int64_t numerator = 1;
    std::int64_t denominator = 2;
    switch (reduction) {
    case Reduction::SeventyFive:
        numerator = 3;
        denominator = 4;
        break;
    case Reduction::SixtySix:
        numerator = 2;
        denominator = 3;
        break;
    case Reduction::Fifty:
        break;
    }
    // A side times at most 3 fits in 64 bits, and the quotient is below the side: no overflow.
    return {static_cast<std::int32_t>(numerator * width / denominator),
            static_cast<std::int32_t>(numerator * height / denominator)};
}

} // namespace estampor
