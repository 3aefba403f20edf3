#pragma once
// Small pictures for the edit tests: pixels that tell where they came from, or noise.

#include "image/Bitmap24.h"

#include <array>
#include <cstdint>

namespace estampor::test {

using Pixel = std::array<std::uint8_t, 3>; // blue, green, red

inline Pixel PixelAt(const Bitmap24& image, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 3;
    return {p[0], p[1], p[2]};
}

inline void SetPixel(Bitmap24& image, std::int32_t x, std::int32_t y, Pixel value) {
    std::uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 3;
    p[0] = value[0];
    p[1] = value[1];
    p[2] = value[2];
}

// Every byte differs from its neighbours (a linear congruential sequence).
inline Bitmap24 Noise(std::int32_t width, std::int32_t height, std::uint32_t seed = 12345) {
    Bitmap24 image(width, height);
    std::uint32_t state = seed;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            image.Row(y)[i] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return image;
}

// Each pixel tells where it came from: blue = x, green = y, red = x + y (modulo 256).
inline Bitmap24 Coordinates(std::int32_t width, std::int32_t height) {
    Bitmap24 image(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            SetPixel(image, x, y,
                     {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                      static_cast<std::uint8_t>(x + y)});
        }
    }
    return image;
}

} // namespace estampor::test
