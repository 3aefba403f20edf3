#pragma once
// Packing of 32-bit screen pixels into the 24-bit rows of Bitmap24. Qt-free, so the benchmark
// and the tests can drive it directly.

#include <cstdint>

namespace estampor::platform {

// Copies `width` pixels stored as B, G, R, X bytes (the little-endian 0x00RRGGBB layout of a
// 24-bit-depth X server) into `width` B, G, R triples. The buffers must not overlap.
void PackBgrxRow(const std::uint8_t* source, std::uint8_t* target, std::int32_t width);

// Any other true-colour layout: each pixel is a `bytesPerPixel`-byte word in the given byte
// order, and the three masks select its channels (of any width up to 8 bits, or wider).
struct TrueColorLayout {
    std::uint32_t redMask;
    std::uint32_t greenMask;
    std::uint32_t blueMask;
    int bytesPerPixel; // 2, 3 or 4
    bool mostSignificantFirst;
};
void PackTrueColorRow(const std::uint8_t* source, std::uint8_t* target, std::int32_t width,
                      const TrueColorLayout& layout);

} // namespace estampor::platform
