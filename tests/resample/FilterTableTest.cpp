/*
 * Pins down the library's table of seven filters: names, supports, order, the fallback for an
 * index outside it, and the weight functions themselves. The functions are checked twice, against
 * the long double versions in reference::kFilters over thousands of sample points and against a
 * few values worked out by hand. Both tables are read with the same index, so their order must
 * stay the same.
 */
#include "ReferenceStretch.h"
#include "resample/resample.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace estampor {
namespace {

TEST(FilterTable, HoldsTheSevenFiltersInSettingsOrder) {
    const char* names[] = {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"};
    const float supports[] = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(std::string(FilterTable[i].name), names[i]);
        EXPECT_EQ(FilterTable[i].support, supports[i]) << names[i];
        EXPECT_EQ(&FilterFor(static_cast<ResampleFilter>(i)), &FilterTable[i]);
    }
}

TEST(FilterTable, IndexOutsideTheTableFallsBackToHermite) {
    for (int index : {-1, -3, 7, 100, 1 << 30}) {
        EXPECT_STREQ(FilterFor(static_cast<ResampleFilter>(index)).name, "Hermite") << index;
    }
}

// Sample points: a dense grid, every piece boundary and its float neighbours, and random floats.
std::vector<float> SamplePoints() {
    std::vector<float> xs;
    // Steps of 1/1024 are exact in float, and 4200 / 1024 is about 4.1, so the grid runs past the
    // widest support of 3 on both sides.
    for (int k = -4200; k <= 4200; ++k) {
        xs.push_back(static_cast<float>(k) / 1024.0f);
    }
    for (float b : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f}) {
        for (float sign : {1.0f, -1.0f}) {
            float x = sign * b;
            // With b = 0 and sign -1 this is -0.0, and the neighbours on either side are the
            // smallest subnormals.
            xs.push_back(x);
            xs.push_back(std::nextafter(x, 10.0f));
            xs.push_back(std::nextafter(x, -10.0f));
        }
    }
    // The fixed seed makes a failure repeat on the next run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> anywhere(-3.5f, 3.5f);
    for (int k = 0; k < 20000; ++k) {
        xs.push_back(anywhere(random));
    }
    // Tiny arguments exercise the sinc of values near 0.
    for (int e = -40; e < 0; ++e) {
        xs.push_back(std::ldexp(1.0f, e));
        xs.push_back(-std::ldexp(1.3f, e));
    }
    return xs;
}

TEST(FilterTable, EveryWeightFunctionMatchesThePlainEvaluationBitForBit) {
    const std::vector<float> xs = SamplePoints();
    for (int f = 0; f < 7; ++f) {
        int mismatches = 0;
        for (float x : xs) {
            const float got = FilterTable[f].weight(x);
            const float want = reference::kFilters[f].weight(x);
            // Comparing bits also tells -0 from 0, which == would not. The counter is raised only
            // on a mismatch, thanks to the short circuit, so the first four are printed and the
            // rest only counted.
            if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want) && ++mismatches < 5) {
                ADD_FAILURE() << FilterTable[f].name << "(" << x << ") = " << got << ", expected " << want;
            }
        }
        EXPECT_EQ(mismatches, 0) << FilterTable[f].name;
    }
}

TEST(FilterTable, KnownValuesAndPieceBoundaries) {
    struct Case {
        int filter;
        float x;
        float expected;
    };
    const Case cases[] = {
        {0, -0.5f, 0.0f},
        {0, 0.5f, 1.0f},
        {0, 0.0f, 1.0f},
        {0, -0.49f, 1.0f},
        {0, 0.51f, 0.0f},
        {1, 1.0f, 0.0f},
        {1, -1.0f, 0.0f},
        {1, 0.25f, 0.75f},
        {1, 0.0f, 1.0f},
        {2, 0.0f, 1.0f},
        {2, 0.5f, 0.5f},
        {2, 1.0f, 0.0f},
        {3, 0.0f, 0.75f},
        {3, 1.0f, 0.125f},
        {3, -1.0f, 0.125f},
        {3, 1.5f, 0.0f},
        // Bell at 0.5 takes its second piece, 0.5 * (0.5 - 1.5)^2.
        {3, 0.5f, 0.5f},
        {4, 0.0f, static_cast<float>(2.0L / 3.0L)},
        {4, 1.0f, static_cast<float>(1.0L / 6.0L)},
        {4, 2.0f, 0.0f},
        {5, 0.0f, 1.0f},
        {5, 3.0f, 0.0f},
        {5, -3.0f, 0.0f},
        {6, 0.0f, static_cast<float>(static_cast<float>(16.0L / 3.0L) / 6.0L)},
        {6, 2.0f, 0.0f},
    };
    // Exact equality is meant here: expected values that are not short binary fractions are
    // rounded in the same steps as the functions round them, as with Mitchell at 0, where 16/3
    // becomes a float before the division by 6.
    for (const Case& c : cases) {
        EXPECT_EQ(FilterTable[c.filter].weight(c.x), c.expected)
            << FilterTable[c.filter].name << "(" << c.x << ")";
    }
    // Mitchell: 8/9 at 0 and 1/18 at 1, up to single rounding.
    EXPECT_NEAR(FilterTable[6].weight(0.0f), 8.0 / 9.0, 1e-7);
    EXPECT_NEAR(FilterTable[6].weight(1.0f), 1.0 / 18.0, 1e-7);
    // Lanczos3 is not exactly 0 at the integers: pi * 1 rounds to a float whose sine is tiny.
    EXPECT_NE(FilterTable[5].weight(1.0f), 0.0f);
    EXPECT_LT(std::fabs(FilterTable[5].weight(1.0f)), 1e-6f);
    // Negative lobes.
    EXPECT_LT(FilterTable[5].weight(1.5f), 0.0f);
    EXPECT_LT(FilterTable[6].weight(1.5f), 0.0f);
}

} // namespace
} // namespace estampor
