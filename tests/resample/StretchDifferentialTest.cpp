// Stretch against the plain extended evaluation, byte for byte, on thousands of random
// sizes and contents, with every implementation of the passes.

#include "ReferenceStretch.h"
#include "resample/ResampleInternals.h"
#include "resample/resample.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

namespace estampor {
namespace {

using resample_internals::Kernel;
using resample_internals::StretchWith;

// Mixes the bits of x into a number that depends on x alone. The library and the reference call
// the weight functions separately, so a real random source would give them different weights.
std::uint32_t Hash(float x) {
    std::uint32_t h = std::bit_cast<std::uint32_t>(x) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    return h ^ (h >> 13);
}

// B-Spline with about a third of its weights scaled down by 2^-45: lists whose sums span
// more than 64 bits, which only the extended path evaluates correctly.
float TinyTails(float x) {
    const float w = reference::BSpline(x);
    return Hash(x) % 3 == 0 ? std::ldexp(w, -45) : w;
}

// Weights of any sign and exponent (2^0 down to 2^-70) with full significands.
float Jagged(float x) {
    if (std::fabs(x) >= 2.5f) {
        return 0.0f;
    }
    const std::uint32_t h = Hash(x);
    // The low 23 bits fill the fraction, giving a value from 1 to just under 2. The bits from 23
    // up choose the exponent and the top bit the sign.
    const float significand = 1.0f + static_cast<float>(h & 0x7fffff) * 0x1p-23f;
    const float w = std::ldexp(significand, -static_cast<int>((h >> 23) % 71)) * 0.6f;
    return (h >> 31) != 0 ? -w : w;
}

// One filter in two forms: the library's function and the plain one. For the two made-up filters
// they are the same function, so only the weight lists and the passes are compared, not the
// function.
struct Filter {
    std::string name;
    WeightFunction library;
    reference::Weight plain;
    float support;
};

std::vector<Filter> Filters() {
    std::vector<Filter> filters;
    for (int f = 0; f < 7; ++f) {
        filters.push_back({FilterTable[f].name, FilterTable[f].weight, reference::kFilters[f].weight,
                           FilterTable[f].support});
    }
    filters.push_back({"TinyTails", TinyTails, TinyTails, 2.0f});
    filters.push_back({"Jagged", Jagged, Jagged, 2.5f});
    return filters;
}

// About 30% of the sizes are 1 to 3, where windows easily run past both edges, 60% are 4 to 39 and
// 10% are 40 to 119.
std::int32_t PickSource(std::mt19937& random) {
    const int kind = static_cast<int>(random() % 10);
    if (kind < 3) {
        return 1 + static_cast<std::int32_t>(random() % 3); // 1 to 3 pixels
    }
    if (kind == 9) {
        return 40 + static_cast<std::int32_t>(random() % 80);
    }
    return 4 + static_cast<std::int32_t>(random() % 36);
}

std::int32_t PickDestination(std::mt19937& random, std::int32_t source) {
    std::int32_t d = 0;
    switch (random() % 5) {
    case 0:
        d = source; // same size
        break;
    case 1:
        // The spread of -1 to 1 around three quarters gives 29 to 31 for a source of 40; for a
        // source of 1 it could reach -1, hence the lower bound.
        d = std::max<std::int32_t>(1, source * 3 / 4 + static_cast<std::int32_t>(random() % 3) - 1);
        break;
    case 2:
        d = 1 + static_cast<std::int32_t>(random() % std::max(1, source)); // reductions down to 2
        break;
    default:
        d = 1 + static_cast<std::int32_t>(random() % 60); // anything, enlargements included
    }
    // One pixel from a larger side has a scale of 0, which Stretch refuses, so 1 becomes 2; it
    // stays 1 only for a one-pixel source.
    return d == 1 && source > 1 ? 2 : d;
}

Bitmap24 RandomContent(std::mt19937& random, std::int32_t width, std::int32_t height) {
    Bitmap24 image(width, height);
    const int style = static_cast<int>(random() % 3);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width * 3; ++x) {
            std::uint8_t v = static_cast<std::uint8_t>(random());
            if (style == 1) {
                v = (v & 1) != 0 ? 255 : 0; // hard edges: overshoot and clamping
            } else if (style == 2) {
                // Diagonal bands four pixels wide, near 0 and from 200 up, with a little noise; x
                // counts bytes, so x / 3 is the pixel.
                v = static_cast<std::uint8_t>(((x / 3 + y) / 4) % 2 != 0 ? 200 + v % 8 : v % 8);
            }
            image.Row(y)[x] = v;
        }
    }
    return image;
}

TEST(StretchDifferential, AgreesWithThePlainEvaluationOnRandomImages) {
    const std::vector<Filter> filters = Filters();
    const Kernel kernels[] = {Kernel::Automatic, Kernel::Vector, Kernel::Portable, Kernel::Extended};
    std::mt19937 random(20241215);
    int failures = 0;
    int cases = 0;
    // Five mismatches stop further rounds. Each kernel counts on its own, so one bad image can add
    // four.
    for (int round = 0; round < 360 && failures < 5; ++round) {
        for (const Filter& filter : filters) {
            const std::int32_t sw = PickSource(random);
            const std::int32_t sh = PickSource(random);
            const std::int32_t dw = PickDestination(random, sw);
            const std::int32_t dh = PickDestination(random, sh);
            const Bitmap24 source = RandomContent(random, sw, sh);
            const Bitmap24 expected = reference::Stretch(source, dw, dh, filter.plain, filter.support);
            for (Kernel kernel : kernels) {
                Bitmap24 destination(dw, dh);
                StretchWith(source, destination, filter.library, filter.support, kernel);
                if (destination != expected) {
                    ++failures;
                    ADD_FAILURE() << filter.name << " " << sw << "x" << sh << " -> " << dw << "x" << dh
                                  << " kernel " << static_cast<int>(kernel) << " round " << round;
                }
            }
            ++cases;
        }
    }
    EXPECT_EQ(failures, 0);
    // Nine filters per round, the seven of the table and the two made-up ones; rounds skipped
    // after failures leave the count short.
    EXPECT_EQ(cases, 360 * 9);
}

TEST(StretchDifferential, ReductionsOfTheProgramOnALargerImage) {
    // The three reductions, as the image edits compute the sizes, on odd and even sides.
    const std::vector<Filter> filters = Filters();
    std::mt19937 random(75);
    const Bitmap24 source = RandomContent(random, 203, 118);
    for (const Filter& filter : filters) {
        // Integer division truncates, so the sizes are 152x88, 135x78 and 101x59.
        for (auto [w, h] : {std::pair{203 * 3 / 4, 118 * 3 / 4}, std::pair{203 * 2 / 3, 118 * 2 / 3},
                            std::pair{203 / 2, 118 / 2}}) {
            Bitmap24 destination(w, h);
            Stretch(source, destination, filter.library, filter.support);
            EXPECT_EQ(destination, reference::Stretch(source, w, h, filter.plain, filter.support))
                << filter.name << " " << w << "x" << h;
        }
    }
}

TEST(StretchDifferential, ExtremeScalesAndWindowsWiderThanTheSource) {
    // Windows of thousands of entries, and one-pixel sources spread over hundreds.
    struct Case {
        std::int32_t sw, sh, dw, dh;
    };
    // 3000 to 2 has a scale of 1/2999, so a filter of support 3 reaches 8997 positions each way,
    // far enough that many are clamped to an edge pixel after mirroring. 700 to 699 is just below
    // a scale of 1 and still takes the shrinking branch of the reference's Lists.
    const Case cases[] = {{3000, 2, 2, 2}, {2, 2500, 3, 2}, {1, 1, 500, 3},  {4000, 1, 3, 1},
                          {1, 3, 2, 700},  {3, 3, 2, 2},    {2, 2, 1000, 2}, {700, 3, 699, 3}};
    const std::vector<Filter> filters = Filters();
    std::mt19937 random(3);
    for (const Case& c : cases) {
        const Bitmap24 source = RandomContent(random, c.sw, c.sh);
        for (const Filter& filter : filters) {
            Bitmap24 destination(c.dw, c.dh);
            Stretch(source, destination, filter.library, filter.support);
            EXPECT_EQ(destination, reference::Stretch(source, c.dw, c.dh, filter.plain, filter.support))
                << filter.name << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        }
    }
}

} // namespace
} // namespace estampor
