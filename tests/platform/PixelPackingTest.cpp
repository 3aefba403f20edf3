#include "platform/PixelPacking.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace estampor::platform {
namespace {

// Every width around the 4- and 16-pixel blocks of the fast paths, with the target placed so
// that any write past the row's end shows up in the guard bytes.
TEST(PackBgrxRow, DropsTheFourthByteAtEveryWidthAndWritesNothingPastTheRow) {
    std::mt19937 random(7);
    for (std::int32_t width = 0; width <= 70; ++width) {
        std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * 4);
        for (auto& byte : source) {
            byte = static_cast<std::uint8_t>(random());
        }
        constexpr std::uint8_t kGuard = 0xA5;
        std::vector<std::uint8_t> target(static_cast<std::size_t>(width) * 3 + 16, kGuard);
        PackBgrxRow(source.data(), target.data(), width);
        for (std::int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(target[3 * x + c], source[4 * x + c])
                    << "width " << width << " pixel " << x << " byte " << c;
            }
        }
        for (std::size_t i = static_cast<std::size_t>(width) * 3; i < target.size(); ++i) {
            ASSERT_EQ(target[i], kGuard) << "width " << width << " wrote past the row at " << i;
        }
    }
}

struct TrueColorCase {
    const char* name;
    TrueColorLayout layout;
    std::vector<std::uint8_t> pixelBytes; // one pixel as stored
    std::uint8_t blue, green, red;
};

class PackTrueColorRowTest : public ::testing::TestWithParam<TrueColorCase> {};

TEST_P(PackTrueColorRowTest, GivesTheEightBitChannels) {
    const TrueColorCase& c = GetParam();
    std::uint8_t target[4] = {0, 0, 0, 0x5A};
    PackTrueColorRow(c.pixelBytes.data(), target, 1, c.layout);
    EXPECT_EQ(target[0], c.blue);
    EXPECT_EQ(target[1], c.green);
    EXPECT_EQ(target[2], c.red);
    EXPECT_EQ(target[3], 0x5A) << "wrote past one pixel";
}

constexpr TrueColorLayout kRgb565Lsb{0xF800, 0x07E0, 0x001F, 2, false};
constexpr TrueColorLayout kRgb565Msb{0xF800, 0x07E0, 0x001F, 2, true};
constexpr TrueColorLayout kXbgr32Lsb{0x0000FF, 0x00FF00, 0xFF0000, 4, false};
constexpr TrueColorLayout kXrgb32Msb{0xFF0000, 0x00FF00, 0x0000FF, 4, true};
constexpr TrueColorLayout kRgb24Lsb{0xFF0000, 0x00FF00, 0x0000FF, 3, false};
constexpr TrueColorLayout kXrgb2101010{0x3FF00000, 0x000FFC00, 0x000003FF, 4, false};

INSTANTIATE_TEST_SUITE_P(
    Layouts, PackTrueColorRowTest,
    ::testing::Values(
        // 16-bit: full scale stays full scale; 16 of 31 and 32 of 63 replicate their high bits.
        TrueColorCase{"565 white", kRgb565Lsb, {0xFF, 0xFF}, 255, 255, 255},
        TrueColorCase{"565 red", kRgb565Lsb, {0x00, 0xF8}, 0, 0, 255},
        TrueColorCase{"565 middle grey", kRgb565Lsb, {0x10, 0x84}, 132, 130, 132},
        TrueColorCase{"565 big-endian green", kRgb565Msb, {0x07, 0xE0}, 0, 255, 0},
        // Channels in the other order and the other byte order.
        TrueColorCase{"xbgr little-endian", kXbgr32Lsb, {0x11, 0x22, 0x33, 0x00}, 0x33, 0x22, 0x11},
        TrueColorCase{"xrgb big-endian", kXrgb32Msb, {0x00, 0x11, 0x22, 0x33}, 0x33, 0x22, 0x11},
        TrueColorCase{"packed 24-bit", kRgb24Lsb, {0x33, 0x22, 0x11}, 0x33, 0x22, 0x11},
        // 10 bits per channel keep their 8 high bits.
        TrueColorCase{"30-bit", kXrgb2101010, {0xFF, 0x03, 0x00, 0x20}, 0xFF, 0x00, 0x80}),
    [](const ::testing::TestParamInfo<TrueColorCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

} // namespace
} // namespace estampor::platform
