/*
 * Pins down the exact arithmetic of the picture edits: negative, grey, crop and reduced sizes. The
 * in-place edits run on small synthetic images and are compared pixel by pixel with expected
 * values, and PaddingIsZero then looks at the bytes that image equality ignores. For the crop, a
 * mark dragged on the preview goes through MarkToImageZone to become an ImageZone in image pixels,
 * which CropCopy cuts out; PreviewToImage is tested for the rounding and clamping of a single
 * coordinate. ReducedSize works on side lengths alone, with no image involved.
 */
#include "image/ImageEdits.h"

#include "tests/support/Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace estampor {
namespace {

using test::Coordinates;
using test::Noise;
using test::Pixel;
using test::PixelAt;
using test::SetPixel;

// Padding bytes of every row, which the in-place edits must leave alone.
bool PaddingIsZero(const Bitmap24& image) {
    // Visible bytes per row; the rest up to Stride() is padding. Width 5 uses 15 of 16 bytes, so
    // only index 15 is looked at, while width 4 uses all 12 and has nothing to check.
    const std::size_t used = static_cast<std::size_t>(image.Width()) * 3;
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        for (std::size_t i = used; i < image.Stride(); ++i) {
            if (image.Row(y)[i] != 0) {
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- negative

TEST(Negate, EachByteBecomesItsComplement) {
    struct Case {
        Pixel in;
        Pixel out;
    };
    // The complement is 255 - v, channel by channel. 127 and 128 swap with each other, so the last
    // row catches an off-by-one such as 256 - v, which would leave 128 unchanged.
    const Case cases[] = {
        {{0, 128, 255}, {255, 127, 0}},
        {{0, 0, 0}, {255, 255, 255}},
        {{1, 2, 254}, {254, 253, 1}},
        {{127, 128, 129}, {128, 127, 126}},
    };
    for (const Case& c : cases) {
        // Three columns (padding of 3 bytes per row) and two rows: the pixel sits in every cell.
        Bitmap24 image(3, 2);
        for (std::int32_t y = 0; y < 2; ++y) {
            for (std::int32_t x = 0; x < 3; ++x) {
                SetPixel(image, x, y, c.in);
            }
        }
        Negate(image);
        for (std::int32_t y = 0; y < 2; ++y) {
            for (std::int32_t x = 0; x < 3; ++x) {
                EXPECT_EQ(PixelAt(image, x, y), c.out) << "x " << x << " y " << y;
            }
        }
        // Checked after a single pass: an edit running over the whole stride would leave 255 in
        // the padding, and a second pass would turn it back to 0.
        EXPECT_TRUE(PaddingIsZero(image));
    }
}

TEST(Negate, TwiceGivesTheImageBackForEveryRowLayout) {
    // Widths 1 to 5 cover every padding length (3, 2, 1, 0 bytes), 37 a long row.
    for (const std::int32_t width : {1, 2, 3, 4, 5, 37}) {
        const Bitmap24 original = Noise(width, 7, static_cast<std::uint32_t>(width));
        Bitmap24 image(original);
        Negate(image);
        // Holds whatever the noise contains: v = 255 - v has no whole solution, so each visible
        // byte changes.
        EXPECT_NE(image, original) << "width " << width;
        // The last channel of the last pixel in the last row. A tail skipped by both passes would
        // also compare equal to the original at the end, so it has to be looked at between them.
        EXPECT_EQ(PixelAt(image, width - 1, 6)[2], 255 - PixelAt(original, width - 1, 6)[2]);
        Negate(image);
        EXPECT_EQ(image, original) << "width " << width;
        EXPECT_TRUE(PaddingIsZero(image)) << "width " << width;
    }
}

// ---------------------------------------------------------------- grey

TEST(MakeGrey, EveryChannelBecomesTheTruncatedMean) {
    // The sums that leave a remainder of 2 tell truncation from rounding: 1 + 1 + 0 = 2 gives 0,
    // where rounding would give 1. With a remainder of 1, as in 200 + 200 + 201 = 601, both give
    // 200.
    struct Case {
        Pixel in;
        std::uint8_t grey;
    };
    const Case cases[] = {
        {{255, 255, 254}, 254}, // 764 div 3, the remainder dropped
        {{1, 1, 0}, 0},         {{0, 0, 0}, 0},         {{255, 255, 255}, 255},
        {{0, 0, 255}, 85},      {{255, 0, 0}, 85},      {{10, 20, 30}, 20},
        {{0, 1, 2}, 1},         {{200, 200, 201}, 200}, {{254, 254, 255}, 254},
    };
    for (const Case& c : cases) {
        Bitmap24 image(5, 2);
        for (std::int32_t y = 0; y < 2; ++y) {
            for (std::int32_t x = 0; x < 5; ++x) {
                SetPixel(image, x, y, c.in);
            }
        }
        MakeGrey(image);
        const Pixel expected{c.grey, c.grey, c.grey};
        for (std::int32_t y = 0; y < 2; ++y) {
            for (std::int32_t x = 0; x < 5; ++x) {
                EXPECT_EQ(PixelAt(image, x, y), expected)
                    << "in " << int{c.in[0]} << "," << int{c.in[1]} << "," << int{c.in[2]};
            }
        }
        EXPECT_TRUE(PaddingIsZero(image));
    }
}

TEST(MakeGrey, PixelsAreIndependentAndGreyIsIdempotent) {
    for (const std::int32_t width : {1, 2, 3, 4, 5, 37}) {
        const Bitmap24 original = Noise(width, 5, 99u + static_cast<std::uint32_t>(width));
        Bitmap24 grey(original);
        MakeGrey(grey);
        for (std::int32_t y = 0; y < 5; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                const Pixel in = PixelAt(original, x, y);
                // The three bytes are promoted to int before they are added, so a sum of up to 765
                // does not wrap before the division.
                const auto g = static_cast<std::uint8_t>((in[0] + in[1] + in[2]) / 3);
                ASSERT_EQ(PixelAt(grey, x, y), (Pixel{g, g, g})) << "x " << x << " y " << y;
            }
        }
        // A grey pixel sums to 3 * g, which divides without remainder, so a second pass must
        // change nothing.
        const Bitmap24 once(grey);
        MakeGrey(grey);
        EXPECT_EQ(grey, once) << "width " << width;
        EXPECT_TRUE(PaddingIsZero(grey));
    }
}

TEST(MakeGrey, EverySumIsDividedExactlyAtEveryPlaceInTheRow) {
    // Row s holds pixels whose channels add up to s, split differently in each column; 53
    // columns put pixels at every position of the 16-pixel blocks and in the leftover tail.
    constexpr std::int32_t kWidth = 53;
    // One row for each possible sum, 0 to 3 * 255 = 765, so that y is the sum itself.
    Bitmap24 image(kWidth, 766);
    for (std::int32_t sum = 0; sum <= 765; ++sum) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            // Blue must be at least sum - 510, because green and red together hold no more than
            // 510; the term in x spreads it above that minimum. For sum 600 and x 2 this is 90 +
            // 74 = 164, leaving a rest of 436.
            const std::int32_t blue = std::min(255, std::max(0, sum - 510 + (x * 37) % 256));
            const std::int32_t rest = sum - blue;
            // Green starts at half the rest, shifted by -1, 0 or 1 according to the column. The
            // bounds keep red, which takes what remains, within 0 to 255: for a rest of 436 green
            // may run from 181 to 255, and at x 2 it is 219, so red is 217.
            const std::int32_t green =
                std::clamp(rest / 2 + (x % 3) - 1, std::max(0, rest - 255), std::min(255, rest));
            const std::int32_t red = rest - green;
            ASSERT_TRUE(blue >= 0 && green >= 0 && red >= 0 && green <= 255 && red <= 255) << sum << " " << x;
            SetPixel(image, x, sum,
                     {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                      static_cast<std::uint8_t>(red)});
        }
    }
    MakeGrey(image);
    for (std::int32_t sum = 0; sum <= 765; ++sum) {
        const auto g = static_cast<std::uint8_t>(sum / 3);
        for (std::int32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(PixelAt(image, x, sum), (Pixel{g, g, g})) << "sum " << sum << " x " << x;
        }
    }
    EXPECT_TRUE(PaddingIsZero(image));
}

TEST(InPlaceEdits, ImagesWithoutPixelsAreLeftAsTheyAre) {
    // The two lopsided sizes matter separately: 0 x 4 has rows without bytes, 4 x 0 has a row
    // length but no rows.
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 4}, std::pair{4, 0}}) {
        Bitmap24 image(w, h);
        Negate(image);
        MakeGrey(image);
        EXPECT_EQ(image.Width(), w);
        EXPECT_EQ(image.Height(), h);
    }
}

// ---------------------------------------------------------------- crop mapping

TEST(PreviewToImage, RoundsHalvesToEvenAndClamps) {
    // Each case is (coordinate - offset) / scale, rounded and then kept within 0 to limit. The
    // limit itself is a valid result, one past the last pixel, because the right and lower edges
    // of a zone are excluded. The scale 0.5078125 is exactly 65 / 128, so 65 divided by it is 128
    // with no rounding.
    struct Case {
        std::int32_t coordinate;
        std::int32_t offset;
        double scale;
        std::int32_t limit;
        std::int32_t expected;
    };
    const Case cases[] = {
        {5, 0, 2.0, 100, 2},     // 2.5 goes to 2
        {7, 0, 2.0, 100, 4},     // 3.5 goes to 4
        {9, 0, 2.0, 100, 4},     // 4.5 goes to 4
        {11, 0, 2.0, 100, 6},    // 5.5 goes to 6
        {3, 0, 2.0, 100, 2},     // 1.5 goes to 2
        {1, 0, 2.0, 100, 0},     // 0.5 goes to 0
        {-1, 0, 2.0, 100, 0},    // -0.5, below the image
        {-50, 0, 1.0, 100, 0},   // far left of the image
        {150, 0, 1.0, 100, 100}, // far right: cut at the width
        {100, 0, 1.0, 100, 100},
        {201, 0, 2.0, 100, 100},  // 100.5 goes to 100
        {203, 0, 2.0, 100, 100},  // 101.5 would be 102, cut to 100
        {139, 39, 0.5, 625, 200}, // offset subtracted before dividing
        {38, 39, 0.5, 625, 0},
        {130 + 65, 130, 0.5078125, 512, 128},
        // The quotient by the double nearest 2/3 is a hair above the half in extended
        // precision: 4.50000000000000025 goes to 5, where a double quotient (4.5) would give 4.
        {3, 0, 2.0 / 3.0, 100, 5},
        {7, 0, 2.0 / 3.0, 100, 11},
        {0, 0, 0.0, 100, 0},   // 0 / 0 is undefined: the left edge
        {1, 0, 0.0, 100, 100}, // +infinity: the right edge
        {-1, 0, 0.0, 100, 0},  // -infinity: the left edge
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviewToImage(c.coordinate, c.offset, c.scale, c.limit), c.expected)
            << "(" << c.coordinate << " - " << c.offset << ") / " << c.scale << " within " << c.limit;
    }
}

TEST(PreviewToImage, ExtremeCoordinatesDoNotOverflow) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // The difference between these two is about -4.29e9, which does not fit in 32 bits, so the
    // subtraction needs a wider type.
    EXPECT_EQ(PreviewToImage(kMin, kMax, 1.0, 100), 0);
    EXPECT_EQ(PreviewToImage(kMax, kMin, 1.0, 100), 100);
    // The quotient is about 4.3e309, beyond the range of a double, so the clamp has to come before
    // any conversion to an integer.
    EXPECT_EQ(PreviewToImage(kMax, kMin, 1e-300, kMax), kMax);
    EXPECT_EQ(PreviewToImage(kMax, 0, 1.0, kMax), kMax);
    // One below the limit must come back unchanged. Single precision would round 2147483646 up to
    // 2147483648, which the clamp would then turn into kMax.
    EXPECT_EQ(PreviewToImage(kMax - 1, 0, 1.0, kMax), kMax - 1);
}

TEST(MarkToImageZone, CornersInAnyOrderGiveTheSameZone) {
    struct Mark {
        std::int32_t x0, y0, x1, y1;
    };
    // Preview 520 x 390 showing a 1040 x 625 image at scale 0.5, offsets 0 and 39.
    const Mark marks[] = {{10, 50, 300, 200}, {0, 39, 520, 351}, {3, 41, 7, 45}, {100, 100, 101, 100}};
    for (const Mark& m : marks) {
        // The drag as listed, from upper left to lower right, is the reference for the three other
        // directions. The last mark has no height, which is why the order checks below allow equal
        // edges.
        const ImageZone forward = MarkToImageZone(m.x0, m.y0, m.x1, m.y1, 0.5, 0, 39, 1040, 625);
        const ImageZone variants[] = {
            MarkToImageZone(m.x1, m.y1, m.x0, m.y0, 0.5, 0, 39, 1040, 625), // lower right to upper left
            MarkToImageZone(m.x1, m.y0, m.x0, m.y1, 0.5, 0, 39, 1040, 625), // upper right to lower left
            MarkToImageZone(m.x0, m.y1, m.x1, m.y0, 0.5, 0, 39, 1040, 625), // lower left to upper right
        };
        for (const ImageZone& zone : variants) {
            EXPECT_EQ(zone, forward) << "mark " << m.x0 << "," << m.y0 << " " << m.x1 << "," << m.y1;
        }
        EXPECT_LE(forward.X1, forward.X2);
        EXPECT_LE(forward.Y1, forward.Y2);
    }
    // By hand: 10 / 0.5 = 20, (50 - 39) / 0.5 = 22, 300 / 0.5 = 600 and (200 - 39) / 0.5 = 322.
    EXPECT_EQ(MarkToImageZone(10, 50, 300, 200, 0.5, 0, 39, 1040, 625), (ImageZone{20, 22, 600, 322}));
}

TEST(MarkToImageZone, ZonesPastTheImageAreCutAtItsEdges) {
    // Each corner is cut on its own. In the third case x goes from (110 - 10) / 2 = 50 to (900 -
    // 10) / 2 = 445, cut to 200, while y is (60 - 20) / 2 = 20 at both ends.
    struct Case {
        std::int32_t x0, y0, x1, y1;
        ImageZone expected;
    };
    // Image 200 x 100 drawn at scale 2 from (10, 20): it covers x 10..410, y 20..220.
    const Case cases[] = {
        {-40, -40, 600, 500, {0, 0, 200, 100}},     // the whole preview and beyond
        {600, 500, -40, -40, {0, 0, 200, 100}},     // the same dragged backwards
        {110, 60, 900, 60, {50, 20, 200, 20}},      // right edge cut, no height
        {-5, 120, 30, 9000, {0, 50, 10, 100}},      // left and bottom cut
        {500, 300, 700, 400, {200, 100, 200, 100}}, // wholly outside: an empty zone on the corner
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkToImageZone(c.x0, c.y0, c.x1, c.y1, 2.0, 10, 20, 200, 100), c.expected)
            << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

// ---------------------------------------------------------------- crop copy

TEST(CropCopy, ScaleTwoMarkFromFiveToSevenKeepsColumnsTwoAndThree) {
    const Bitmap24 image = Coordinates(10, 6);
    // Halves go to the even neighbour: 5 / 2 = 2.5 becomes 2 and 7 / 2 = 3.5 becomes 4. With
    // column 4 excluded, columns 2 and 3 remain.
    const ImageZone zone = MarkToImageZone(5, 0, 7, 12, 2.0, 0, 0, 10, 6);
    ASSERT_EQ(zone, (ImageZone{2, 0, 4, 6}));
    const Bitmap24 cropped = CropCopy(image, zone);
    ASSERT_EQ(cropped.Width(), 2);
    ASSERT_EQ(cropped.Height(), 6);
    for (std::int32_t y = 0; y < 6; ++y) {
        EXPECT_EQ(PixelAt(cropped, 0, y), PixelAt(image, 2, y));
        EXPECT_EQ(PixelAt(cropped, 1, y), PixelAt(image, 3, y));
    }
}

TEST(CropCopy, KeepsExactlyTheZoneWithColumnX2AndRowY2Excluded) {
    const Bitmap24 image = Coordinates(13, 9);
    // The whole image, an inner part, the lower right pixel alone, one full row and one full
    // column.
    const ImageZone zones[] = {{0, 0, 13, 9}, {1, 2, 6, 7}, {12, 8, 13, 9}, {0, 3, 13, 4}, {4, 0, 5, 9}};
    for (const ImageZone& zone : zones) {
        const Bitmap24 cropped = CropCopy(image, zone);
        ASSERT_EQ(cropped.Width(), zone.X2 - zone.X1);
        ASSERT_EQ(cropped.Height(), zone.Y2 - zone.Y1);
        for (std::int32_t y = 0; y < cropped.Height(); ++y) {
            for (std::int32_t x = 0; x < cropped.Width(); ++x) {
                // A source pixel holds its own x, y and x + y, so the expected value names the
                // place it must have been copied from; a shifted zone or swapped axes would show
                // at once.
                const Pixel expected{static_cast<std::uint8_t>(zone.X1 + x),
                                     static_cast<std::uint8_t>(zone.Y1 + y),
                                     static_cast<std::uint8_t>(zone.X1 + x + zone.Y1 + y)};
                ASSERT_EQ(PixelAt(cropped, x, y), expected) << "x " << x << " y " << y;
            }
        }
        // The crop has its own row layout. The zone 5 pixels wide needs 15 bytes and one of
        // padding, and copying 16 would carry a byte of the next source column into it.
        EXPECT_TRUE(PaddingIsZero(cropped));
    }
    EXPECT_EQ(CropCopy(image, {0, 0, 13, 9}), image);
}

TEST(CropCopy, ZoneOfNoSizeGivesAnEmptyImage) {
    const Bitmap24 image = Coordinates(8, 8);
    struct Case {
        ImageZone zone;
        std::int32_t width, height;
    };
    // A side of no length does not reset the other one: 0 x 5 and 5 x 0 stay as they are. The zone
    // at 8,8 starts on the excluded edge and is still accepted, as a mark wholly outside the image
    // produces such a zone.
    for (const Case& c : {Case{{3, 3, 3, 3}, 0, 0}, Case{{3, 1, 3, 6}, 0, 5}, Case{{1, 3, 6, 3}, 5, 0},
                          Case{{8, 8, 8, 8}, 0, 0}}) {
        const Bitmap24 cropped = CropCopy(image, c.zone);
        EXPECT_EQ(cropped.Width(), c.width);
        EXPECT_EQ(cropped.Height(), c.height);
        EXPECT_TRUE(cropped.Empty());
    }
}

TEST(CropCopy, RefusesZonesOutsideTheImage) {
    const Bitmap24 image = Coordinates(8, 8);
    // Four zones pass one edge each by a single pixel. The last two lie within the image but are
    // reversed; CropCopy does not reorder corners, so these must throw rather than yield a width
    // or height of -1.
    for (const ImageZone& zone : {ImageZone{-1, 0, 4, 4}, ImageZone{0, -1, 4, 4}, ImageZone{0, 0, 9, 4},
                                  ImageZone{0, 0, 4, 9}, ImageZone{5, 0, 4, 4}, ImageZone{0, 5, 4, 4}}) {
        EXPECT_THROW(CropCopy(image, zone), std::out_of_range)
            << zone.X1 << "," << zone.Y1 << " " << zone.X2 << "," << zone.Y2;
    }
}

// ---------------------------------------------------------------- reduced sizes

TEST(ReducedSize, IntegerDivisionOfEachSide) {
    // Multiplying comes before dividing: 1023 * 3 / 4 = 3069 / 4 gives 767, whereas 1023 / 4 * 3
    // would give 765. Sixty-six is two thirds, so 1024 * 2 / 3 gives 682. The result is not raised
    // to 1, so a side of 1 becomes 0 and callers must expect an empty size.
    struct Case {
        std::int32_t w, h;
        Reduction reduction;
        ImageSize expected;
    };
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {1024, 768, Reduction::SeventyFive, {768, 576}},
        {1024, 768, Reduction::SixtySix, {682, 512}},
        {1024, 768, Reduction::Fifty, {512, 384}},
        {1023, 767, Reduction::Fifty, {511, 383}},
        {1023, 767, Reduction::SeventyFive, {767, 575}},
        {1023, 767, Reduction::SixtySix, {682, 511}},
        {1, 1, Reduction::SeventyFive, {0, 0}},
        {1, 1, Reduction::SixtySix, {0, 0}},
        {1, 1, Reduction::Fifty, {0, 0}},
        {2, 3, Reduction::SixtySix, {1, 2}},
        {0, 0, Reduction::Fifty, {0, 0}},
        {65536, 65536, Reduction::SeventyFive, {49152, 49152}},
        {65536, 65536, Reduction::SixtySix, {43690, 43690}},
        // Three times a 32-bit side does not fit in 32 bits; the result must still be exact.
        {kMax, kMax, Reduction::SeventyFive, {1610612735, 1610612735}},
        {kMax, kMax, Reduction::SixtySix, {1431655764, 1431655764}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReducedSize(c.w, c.h, c.reduction), c.expected)
            << c.w << " x " << c.h << " reduction " << static_cast<int>(c.reduction);
    }
}

} // namespace
} // namespace estampor
