#pragma once
// A desktop-like picture for the benchmarks: flat panels with gradients, and rows of small
// high-contrast marks like text, so that encoders and scalers see both smooth and busy areas.
// Deterministic, so every run and every peer works on the same pixels.

#include "image/Bitmap24.h"

#include <cstdint>

namespace estampor::bench {

inline Bitmap24 ScreenPicture(std::int32_t width, std::int32_t height) {
    Bitmap24 img(width, height);
    std::uint32_t state = 12345;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = img.Row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const int panel = (x / 640 + y / 540) % 4;
            std::uint8_t b = static_cast<std::uint8_t>(40 + panel * 50 + (x % 640) / 8);
            std::uint8_t g = static_cast<std::uint8_t>(60 + panel * 30 + (y % 540) / 6);
            std::uint8_t r = static_cast<std::uint8_t>(200 - panel * 40);
            state = state * 1664525u + 1013904223u;
            if ((y % 24) < 12 && (x % 400) < 300 && (state >> 29) < 3) {
                b = g = r = 20;
            }
            row[3 * x + 0] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return img;
}

} // namespace estampor::bench
