#pragma once
// A picture of one colour, where a test looks for it on a page or on the screen.

#include "image/Bitmap24.h"

#include <cstdint>
#include <memory>

namespace estampor::test {

// Every pixel blue, green, red as given (the picture's own byte order).
inline std::shared_ptr<Bitmap24> SolidPicture(std::int32_t width, std::int32_t height, std::uint8_t blue,
                                              std::uint8_t green, std::uint8_t red) {
    auto image = std::make_shared<Bitmap24>(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image->Row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            row[3 * x] = blue;
            row[3 * x + 1] = green;
            row[3 * x + 2] = red;
        }
    }
    return image;
}

inline std::shared_ptr<Bitmap24> Magenta(std::int32_t width, std::int32_t height) {
    return SolidPicture(width, height, 255, 0, 255);
}

} // namespace estampor::test
