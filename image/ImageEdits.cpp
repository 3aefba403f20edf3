#include "image/ImageEdits.h"

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace estampor {

namespace {
std::size_t RowBytes(const Bitmap24& image) {
    return static_cast<std::size_t>(image.Width()) * 3;
}

void GreyPixels(std::uint8_t* pixel, std::int32_t count) {
    for (std::int32_t x = 0; x < count; ++x, pixel += 3) {
        const unsigned sum = unsigned{pixel[0]} + pixel[1] + pixel[2];
        const auto grey = static_cast<std::uint8_t>(sum / 3);
        pixel[0] = grey;
        pixel[1] = grey;
        pixel[2] = grey;
    }
}

#if defined(__x86_64__)
// Sixteen pixels (48 bytes) at a time: pshufb gathers each channel, the sums are taken in
// 16-bit lanes, and the division by 3 is (sum * 0xAAAB) >> 17, exact for every sum up to
// 765: sum / 3 + sum / 393216 never reaches the next integer, since the fraction of
// sum / 3 is at most 2/3 and the extra term is below 0.002.
using ShuffleMask = std::array<std::int8_t, 16>;

// Byte j of the result takes channel `channel` of pixel j from the 16-byte part `part`
// of the block, or 0 (index with the top bit set) when that byte lies in another part.
constexpr ShuffleMask GatherMask(int channel, int part) {
    ShuffleMask mask{};
    for (int k = 0; k < 16; ++k) {
        const int index = 3 * k + channel - 16 * part;
        mask[k] = static_cast<std::int8_t>(index >= 0 && index < 16 ? index : 0x80);
    }
    return mask;
}

// Byte j of output part `part` is the grey of pixel (16 part + j) / 3.
constexpr ShuffleMask SpreadMask(int part) {
    ShuffleMask mask{};
    for (int j = 0; j < 16; ++j) {
        mask[j] = static_cast<std::int8_t>((16 * part + j) / 3);
    }
    return mask;
}

constexpr std::array<std::array<ShuffleMask, 3>, 3> kGather = {{
    {GatherMask(0, 0), GatherMask(0, 1), GatherMask(0, 2)},
    {GatherMask(1, 0), GatherMask(1, 1), GatherMask(1, 2)},
    {GatherMask(2, 0), GatherMask(2, 1), GatherMask(2, 2)},
}};
constexpr std::array<ShuffleMask, 3> kSpread = {SpreadMask(0), SpreadMask(1), SpreadMask(2)};

__attribute__((target("ssse3"))) __m128i Load(const ShuffleMask& mask) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data()));
}

__attribute__((target("ssse3"))) __m128i Channel(const __m128i part[3], int channel) {
    const auto& masks = kGather[static_cast<std::size_t>(channel)];
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(part[0], Load(masks[0])), _mm_shuffle_epi8(part[1], Load(masks[1]))),
        _mm_shuffle_epi8(part[2], Load(masks[2])));
}

__attribute__((target("ssse3"))) std::int32_t GreyPixelsSsse3(std::uint8_t* pixel, std::int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i third = _mm_set1_epi16(static_cast<short>(0xAAAB));
    std::int32_t done = 0;
    for (; done + 16 <= count; done += 16, pixel += 48) {
        __m128i part[3];
        for (int p = 0; p < 3; ++p) {
            part[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 16 * p));
        }
        const __m128i blue = Channel(part, 0);
        const __m128i green = Channel(part, 1);
        const __m128i red = Channel(part, 2);
        const __m128i sumLow =
            _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(blue, zero), _mm_unpacklo_epi8(green, zero)),
                          _mm_unpacklo_epi8(red, zero));
        const __m128i sumHigh =
            _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(blue, zero), _mm_unpackhi_epi8(green, zero)),
                          _mm_unpackhi_epi8(red, zero));
        const __m128i greyLow = _mm_srli_epi16(_mm_mulhi_epu16(sumLow, third), 1);
        const __m128i greyHigh = _mm_srli_epi16(_mm_mulhi_epu16(sumHigh, third), 1);
        const __m128i grey = _mm_packus_epi16(greyLow, greyHigh);
        for (int p = 0; p < 3; ++p) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 16 * p),
                             _mm_shuffle_epi8(grey, Load(kSpread[static_cast<std::size_t>(p)])));
        }
    }
    return done;
}

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif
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
        std::uint8_t* row = image.Row(y);
        std::int32_t done = 0;
#if defined(__x86_64__)
        if (HaveSsse3()) {
            done = GreyPixelsSsse3(row, width);
        }
#endif
        GreyPixels(row + static_cast<std::size_t>(done) * 3, width - done);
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
