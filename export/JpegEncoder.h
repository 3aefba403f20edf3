#pragma once
// Baseline JFIF encoding of a picture through libjpeg: RGB input, the library's defaults,
// floating-point DCT, the quality limited to 1..100 with baseline-compatible tables.

#include "image/Bitmap24.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace estampor {

class JpegEncoder {
  public:
    JpegEncoder() = default;
    // Caps the memory reserved before compressing; output beyond it grows the buffer during the
    // encode (slower, same bytes).
    explicit JpegEncoder(std::size_t maximumReserve) : maximumReserve_(maximumReserve) {}
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The stored quality setting brought into the range libjpeg accepts: below 1 gives 1,
    // above 100 gives 100.
    static int ClampQuality(std::int32_t quality);

    // Compresses the picture in memory. The bytes stay valid until the next Encode or the
    // encoder's end. Throws std::invalid_argument for an image without pixels and
    // std::runtime_error with libjpeg's message when the library refuses the image.
    std::span<const std::uint8_t> Encode(const Bitmap24& image, std::int32_t quality);

    // Bytes reserved before compressing a picture of this size: enough for any ordinary
    // picture, so that the output buffer is not grown (and copied) during the encode.
    static std::size_t InitialCapacity(std::int32_t width, std::int32_t height);

  private:
    friend struct JpegEncoderAccess;
    bool Reserve(std::size_t capacity);
    bool Grow();

    std::vector<std::uint8_t> rgbRow_;
    // malloc'd so that growth during compression (inside libjpeg's callbacks) can use realloc
    // and report failure without throwing through C frames.
    std::uint8_t* output_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t maximumReserve_ = SIZE_MAX;
};

} // namespace estampor
