/*
 * Checks Stretch on cases whose results can be worked out by hand: refused arguments, unchanged
 * sizes, blurs, enlargements, a reduction, clamping, resampling in place and channels kept apart.
 * Many images have equal rows and grey pixels, so one row of numbers describes the expected
 * result. Resize runs each kernel on the same input, requires equal output and hands back the
 * Automatic result, which the tests then compare with fixed bytes, the source or the reference
 * resampler.
 */
#include "ReferenceStretch.h"
#include "resample/ResampleInternals.h"
#include "resample/resample.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace estampor {
namespace {

using resample_internals::Kernel;
using resample_internals::StretchWith;

constexpr int kBox = 0, kTriangle = 1, kHermite = 2, kBell = 3, kBSpline = 4, kLanczos3 = 5, kMitchell = 6;
// Automatic must come first: Resize keeps its result and measures the other kernels against it,
// and until then it has nothing to compare with.
const Kernel kKernels[] = {Kernel::Automatic, Kernel::Vector, Kernel::Portable, Kernel::Extended};

// Every row equal to `row`, the three channels of a pixel alike.
Bitmap24 RowsOf(const std::vector<int>& row, std::int32_t height) {
    Bitmap24 image(static_cast<std::int32_t>(row.size()), height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < row.size(); ++x) {
            for (int c = 0; c < 3; ++c) {
                image.Row(y)[3 * x + c] = static_cast<std::uint8_t>(row[x]);
            }
        }
    }
    return image;
}

Bitmap24 RandomImage(std::int32_t width, std::int32_t height, unsigned seed) {
    std::mt19937 random(seed);
    Bitmap24 image(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width * 3; ++x) {
            image.Row(y)[x] = static_cast<std::uint8_t>(random());
        }
    }
    return image;
}

// Runs every implementation; they must agree, and the common result is returned.
Bitmap24 Resize(const Bitmap24& source, std::int32_t width, std::int32_t height, int filter) {
    Bitmap24 first;
    for (Kernel kernel : kKernels) {
        Bitmap24 destination(width, height);
        StretchWith(source, destination, FilterTable[filter].weight, FilterTable[filter].support, kernel);
        if (kernel == Kernel::Automatic) {
            first = destination;
        } else {
            EXPECT_EQ(destination, first) << "kernel " << static_cast<int>(kernel);
        }
    }
    return first;
}

std::vector<int> GreyRow(const Bitmap24& image, std::int32_t y) {
    std::vector<int> row;
    for (std::int32_t x = 0; x < image.Width(); ++x) {
        const std::uint8_t* p = image.Row(y) + 3 * x;
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "channels differ at " << x << "," << y;
        row.push_back(p[0]);
    }
    return row;
}

void ExpectEveryRow(const Bitmap24& image, const std::vector<int>& row, const std::string& what) {
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        EXPECT_EQ(GreyRow(image, y), row) << what << ", row " << y;
    }
}

TEST(Stretch, EmptySourceRaisesAndLeavesTheDestinationAsItWas) {
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        const Bitmap24 source(w, h);
        for (Kernel kernel : kKernels) {
            // The destination starts with random bytes, so a write before the error, even of
            // zeros, would show in the comparison below.
            Bitmap24 destination = RandomImage(4, 3, 11);
            const Bitmap24 before = destination;
            try {
                StretchWith(source, destination, FilterTable[kHermite].weight, FilterTable[kHermite].support,
                            kernel);
                ADD_FAILURE() << "no error for a " << w << " x " << h << " source";
            } catch (const std::runtime_error& e) {
                // The exact text is checked, so a change of wording in the library is a change
                // here too. An exception of an unrelated type is not caught and fails the test.
                EXPECT_STREQ(e.what(), "Source bitmap too small");
            }
            EXPECT_EQ(destination, before);
        }
    }
}

TEST(Stretch, DestinationWithoutAScaleRaisesAndIsLeftAlone) {
    struct Case {
        std::int32_t sw, sh, dw, dh;
    };
    // Each case has a side whose scale is not above 0: 5 to 1 gives 0/4, 5 to 0 gives -1/4, and 1
    // to 0 gives 0/1. In 3x1 to 1x1 only the width is at fault.
    const Case cases[] = {{5, 5, 1, 5}, {5, 5, 5, 1}, {2, 3, 1, 1}, {5, 5, 0, 5},
                          {5, 5, 5, 0}, {1, 1, 0, 1}, {1, 1, 1, 0}, {3, 1, 1, 1}};
    for (const Case& c : cases) {
        const Bitmap24 source = RandomImage(c.sw, c.sh, 3);
        Bitmap24 destination = RandomImage(c.dw, c.dh, 4);
        const Bitmap24 before = destination;
        EXPECT_THROW(Stretch(source, destination, FilterTable[kBox].weight, FilterTable[kBox].support),
                     std::runtime_error)
            << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        EXPECT_EQ(destination, before);
    }
    // One pixel from one pixel is a scale of 1, not an error.
    const Bitmap24 dot = RandomImage(1, 1, 5);
    Bitmap24 out(1, 1);
    Stretch(dot, out, FilterTable[kTriangle].weight, FilterTable[kTriangle].support);
    EXPECT_EQ(out, dot);
}

TEST(Stretch, InvalidFilterArgumentsAreRefusedBeforeAnyWrite) {
    const Bitmap24 source = RandomImage(6, 5, 8);
    struct Case {
        WeightFunction weight;
        float support;
    };
    // Source and destination are valid here, so only the filter arguments can cause the refusal.
    // NaN has its own case because it compares false with everything, so a test for negative
    // values alone would let it through.
    const Case cases[] = {{nullptr, 1.0f},
                          {FilterTable[kTriangle].weight, -1.0f},
                          {FilterTable[kTriangle].weight, std::numeric_limits<float>::quiet_NaN()},
                          {FilterTable[kTriangle].weight, std::numeric_limits<float>::infinity()}};
    for (const Case& c : cases) {
        Bitmap24 destination = RandomImage(4, 4, 9);
        const Bitmap24 before = destination;
        EXPECT_THROW(Stretch(source, destination, c.weight, c.support), std::invalid_argument) << c.support;
        EXPECT_EQ(destination, before);
    }
}

TEST(Stretch, SameSizeGivesTheSourceBackWithInterpolatingFilters) {
    const std::pair<int, int> sizes[] = {{3, 3}, {7, 5}, {16, 9}, {4, 17}, {33, 3}};
    // At scale 1 each output sits on a source pixel, with its neighbours at whole distances. Box,
    // Triangle and Hermite weigh those 0; Lanczos3 weighs them below 1e-6, too little to move a
    // byte.
    for (int filter : {kBox, kTriangle, kHermite, kLanczos3}) {
        for (auto [w, h] : sizes) {
            const Bitmap24 source = RandomImage(w, h, static_cast<unsigned>(w * 100 + h));
            EXPECT_EQ(Resize(source, w, h, filter), source)
                << FilterTable[filter].name << " " << w << "x" << h;
        }
    }
    // The three interpolating filters of support 1 need no neighbours: even 1 or 2 pixels come back.
    for (int filter : {kBox, kTriangle, kHermite}) {
        for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1}, std::pair{2, 2}}) {
            const Bitmap24 source = RandomImage(w, h, 9);
            EXPECT_EQ(Resize(source, w, h, filter), source)
                << FilterTable[filter].name << " " << w << "x" << h;
        }
    }
}

TEST(Stretch, SameSizeBlursWithTheSmoothingFilters) {
    const Bitmap24 source = RowsOf({0, 0, 0, 90, 0, 0, 0}, 3);
    struct Case {
        int filter;
        std::vector<int> row;
    };
    // Bell: 0.75 and 0.125 (67.5 goes to 68); B-Spline: 2/3 and 1/6; Mitchell: 8/9 and 1/18.
    const Case cases[] = {{kBell, {0, 0, 11, 68, 11, 0, 0}},
                          {kBSpline, {0, 0, 15, 60, 15, 0, 0}},
                          {kMitchell, {0, 0, 5, 80, 5, 0, 0}}};
    for (const Case& c : cases) {
        // All rows are alike and the weights of a list add up to 1, give or take rounding, so the
        // second pass changes nothing and the row shows the first pass alone.
        ExpectEveryRow(Resize(source, 7, 3, c.filter), c.row, FilterTable[c.filter].name);
    }
}

TEST(Stretch, TwoColumnsToThreeRoundHalfToEven) {
    struct Case {
        int filter;
        std::vector<int> in, out;
    };
    // Scale 2 puts the middle column at 0.5. Triangle weighs both pixels 0.5; Box is given 0.5 for
    // the left one, which it includes, and -0.5 for the right one, which it excludes.
    const Case cases[] = {
        {kTriangle, {0, 100}, {0, 50, 100}},
        {kTriangle, {1, 4}, {1, 2, 4}}, // 2.5 goes to 2
        {kTriangle, {3, 4}, {3, 4, 4}}, // 3.5 goes to 4
        {kBox, {0, 100}, {0, 0, 100}},  // at the exact half-way position the left pixel wins
    };
    for (const Case& c : cases) {
        // Even and odd heights matter because a vector kernel may take rows in pairs with one left
        // over.
        for (std::int32_t height : {2, 3, 5}) {
            ExpectEveryRow(Resize(RowsOf(c.in, height), 3, height, c.filter), c.out,
                           std::string(FilterTable[c.filter].name) + " height " + std::to_string(height));
        }
    }
}

TEST(Stretch, OnePixelWideSourceWidensToCopiesOfItsColumn) {
    for (int filter : {kBox, kTriangle, kHermite}) {
        for (std::int32_t height : {1, 2, 6}) {
            const Bitmap24 source = RandomImage(1, height, static_cast<unsigned>(filter * 10 + height));
            // With one source pixel the scale is the width itself: at width 5, column 2 sits at
            // 0.4. Positions 0 and 1 both mirror to pixel 0, with Triangle weights 0.6 and 0.4, so
            // together they give the source value back.
            for (std::int32_t width : {2, 3, 5, 12}) {
                const Bitmap24 out = Resize(source, width, height, filter);
                for (std::int32_t y = 0; y < height; ++y) {
                    for (std::int32_t x = 0; x < width; ++x) {
                        for (int c = 0; c < 3; ++c) {
                            ASSERT_EQ(out.Row(y)[3 * x + c], source.Row(y)[c])
                                << FilterTable[filter].name << " width " << width << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(Stretch, UniformEightByEightReducedToFourByFour) {
    const Bitmap24 source = RowsOf(std::vector<int>(8, 200), 8);
    // Box: the outer lists read pixels 1, 0, 1 and 6, 7, 7 at 3/7 each; the first pass already
    // clamps 257.1 to 255.
    const std::vector<std::vector<int>> box = {
        {255, 220, 220, 255}, {219, 147, 147, 219}, {219, 147, 147, 219}, {255, 220, 220, 255}};
    // The lists are checked on their own as well, since clamping hides the outer sums: 9/7 of 200
    // and any larger value both end as 255.
    const auto lists =
        resample_internals::BuildWeightLists(4, 8, FilterTable[kBox].weight, FilterTable[kBox].support);
    const std::vector<std::int32_t> outer[2] = {{1, 0, 1}, {6, 7, 7}};
    for (int side = 0; side < 2; ++side) {
        const std::size_t list = side == 0 ? 0 : 3;
        std::vector<std::int32_t> indices;
        for (auto e = lists.Begin(list); e != lists.End(list); ++e) {
            indices.push_back(e->index);
            EXPECT_NEAR(e->weight, 3.0 / 7.0, 1e-7);
        }
        EXPECT_EQ(indices, outer[side]);
    }
    // Inner columns have two weights of 3/7, so the first pass gives 255, 171, 171, 255. The
    // second then gives 171 * 9/7 = 220 on the outer rows but 255 * 6/7 = 219 on the inner ones,
    // so the table is not symmetric and swapping the passes would show.
    const Bitmap24 boxed = Resize(source, 4, 4, kBox);
    for (std::int32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(GreyRow(boxed, y), box[y]) << "Box row " << y;
    }
    struct Case {
        int filter;
        int value;
    };
    // The Lanczos3 weights add up to a little under 1 at this scale, hence 198 from a flat 200.
    for (const Case c : {Case{kBSpline, 200}, Case{kMitchell, 200}, Case{kLanczos3, 198}}) {
        ExpectEveryRow(Resize(source, 4, 4, c.filter), std::vector<int>(4, c.value),
                       FilterTable[c.filter].name);
    }
}

TEST(Stretch, MitchellOvershootIsClampedAtBothEnds) {
    const std::vector<int> in = {0, 0, 0, 255, 255, 255};
    // The sums behind columns 3 and 7, as the plain evaluation gives them.
    const auto lists = reference::Lists(11, 6, reference::Mitchell, 2.0f);
    // Gathers the bytes and weights of one column in list order, which matters because Sum rounds
    // after each term; j is already mirrored into 0..5.
    auto sumAt = [&](int column) {
        std::vector<std::uint8_t> bytes;
        std::vector<float> weights;
        for (auto [j, w] : lists[column]) {
            bytes.push_back(static_cast<std::uint8_t>(in[j]));
            weights.push_back(w);
        }
        return reference::Sum(bytes, weights);
    };
    // Column 3 sits at 1.5, where pixel 3 is 1.5 away and weighs about -0.0347; times 255 that is
    // -8.85. Column 7 sits at 3.5, where the three pixels of 255 weigh 1.0347 together, giving
    // 263.85.
    EXPECT_NEAR(sumAt(3), -8.85, 0.01);
    EXPECT_NEAR(sumAt(7), 263.85, 0.01);

    const Bitmap24 out = Resize(RowsOf(in, 7), 11, 7, kMitchell);
    for (std::int32_t y = 0; y < 7; ++y) {
        const std::vector<int> row = GreyRow(out, y);
        EXPECT_EQ(row[3], 0) << "row " << y;
        EXPECT_EQ(row[7], 255) << "row " << y;
    }
    EXPECT_EQ(out, reference::Stretch(RowsOf(in, 7), 11, 7, reference::Mitchell, 2.0f));
}

TEST(Stretch, DestinationMayBeTheSourceItself) {
    // The first pass reads only the source, the second writes only the destination.
    Bitmap24 image = RandomImage(13, 11, 21);
    // Computed before the call, which overwrites image. Mitchell blurs even at the same size, so
    // reading a pixel already written could change the result.
    const Bitmap24 expected = reference::Stretch(image, 13, 11, reference::Mitchell, 2.0f);
    Stretch(image, image, FilterTable[kMitchell].weight, FilterTable[kMitchell].support);
    EXPECT_EQ(image, expected);
}

TEST(Stretch, ChannelsAreResampledIndependently) {
    // Blue ramps, green is flat, red is a single spike: each channel must match its own grey run.
    Bitmap24 source(9, 4);
    for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t x = 0; x < 9; ++x) {
            source.Row(y)[3 * x + 0] = static_cast<std::uint8_t>(x * 30);
            source.Row(y)[3 * x + 1] = 77;
            source.Row(y)[3 * x + 2] = x == 4 ? 250 : 0;
        }
    }
    for (int filter = 0; filter < 7; ++filter) {
        const Bitmap24 out = Resize(source, 6, 3, filter);
        for (int c = 0; c < 3; ++c) {
            std::vector<int> row;
            for (std::int32_t x = 0; x < 9; ++x) {
                // Row 0 can stand for the whole channel because the four rows are equal.
                row.push_back(source.Row(0)[3 * x + c]);
            }
            // The grey run carries this channel's values in all three, so its first channel is
            // compared with channel c of the mixed image.
            const Bitmap24 alone = Resize(RowsOf(row, 4), 6, 3, filter);
            for (std::int32_t y = 0; y < 3; ++y) {
                for (std::int32_t x = 0; x < 6; ++x) {
                    ASSERT_EQ(out.Row(y)[3 * x + c], alone.Row(y)[3 * x]) << FilterTable[filter].name;
                }
            }
        }
    }
}

} // namespace
} // namespace estampor
