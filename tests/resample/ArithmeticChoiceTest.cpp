// The fast evaluations must give way to the extended one exactly where rounding twice
// (to 64 bits, then to float) differs from rounding once. These lists are built by hand so
// that the difference reaches the output byte.

#include "ReferenceStretch.h"
#include "resample/ResampleInternals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace estampor {
namespace {

using namespace resample_internals;

// 97 * 172961 = 2^24 + 1, so byte 97 times this weight is 0.5 + 2^-25: exactly half-way
// between two floats. A tiny first term decides which way the sum rounds, if it survives.
const float kHalfWayWeight = std::ldexp(172961.0f, -25);

struct Crafted {
    const char* what;
    float tiny;                // weight of byte 1, first in the list
    ListArithmetic arithmetic; // what the list must be classified as
    int byte;                  // what the extended evaluation gives
};

const Crafted kCases[] = {
    // 0.5 + 2^-25 + 2^-61: kept by the 64-bit rounding, so the float rounds up (0.50000006 -> 1);
    // a double sum loses 2^-61 and rounds the tie to even (0.5 -> 0).
    {"double would lose the tiny term", std::ldexp(1.0f, -61), ListArithmetic::Fused, 1},
    // 0.5 + 2^-25 + 2^-72: the 64-bit rounding already loses the tiny term (tie -> 0.5 -> 0);
    // a single fma would round the exact sum up (-> 1).
    {"fma would keep the tiny term", std::ldexp(1.0f, -72), ListArithmetic::Extended, 0},
    // Nothing below 2^-53 * 0.5: every evaluation agrees.
    {"plain double is exact", std::ldexp(1.0f, -20), ListArithmetic::Double, 1},
};

WeightLists OneList(float tiny, std::int32_t copies) {
    WeightLists lists;
    lists.first.push_back(0);
    for (std::int32_t i = 0; i < copies; ++i) {
        lists.entries.push_back({0, tiny});
        lists.entries.push_back({1, kHalfWayWeight});
        lists.first.push_back(lists.entries.size());
        lists.arithmetic.push_back(ClassifyList(lists.Begin(i), lists.End(i)));
    }
    return lists;
}

TEST(ArithmeticChoice, HandBuiltListsAreClassifiedAndEvaluatedLikeTheExtendedSum) {
    for (const Crafted& c : kCases) {
        EXPECT_EQ(reference::ToByte(reference::Sum({1, 97}, {c.tiny, kHalfWayWeight})), c.byte) << c.what;
        const WeightLists lists = OneList(c.tiny, 5);
        EXPECT_EQ(lists.arithmetic[0], c.arithmetic) << c.what;

        // First pass: a source of two columns, 1 then 97, in every channel; 3 rows so the
        // vector kernel meets both a row pair and an odd last row.
        Bitmap24 source(2, 3);
        for (std::int32_t y = 0; y < 3; ++y) {
            for (int ch = 0; ch < 3; ++ch) {
                source.Row(y)[ch] = 1;
                source.Row(y)[3 + ch] = 97;
            }
        }
        // Second pass: two work rows 1 and 97, wide enough for whole blocks, short vectors and a tail.
        Bitmap24 work(43, 2);
        for (std::int32_t x = 0; x < 43 * 3; ++x) {
            work.Row(0)[x] = 1;
            work.Row(1)[x] = 97;
        }
        auto expectAll = [&](const Bitmap24& image, const std::string& how) {
            for (std::int32_t y = 0; y < image.Height(); ++y) {
                for (std::int32_t x = 0; x < image.Width() * 3; ++x) {
                    ASSERT_EQ(image.Row(y)[x], c.byte) << c.what << ", " << how << " at " << x << "," << y;
                }
            }
        };
        for (bool extendedOnly : {false, true}) {
            Bitmap24 across(5, 3), down(43, 5);
            HorizontalPassPortable(RowsOf(source), RowsOf(across), lists, extendedOnly);
            VerticalPassPortable(RowsOf(work), RowsOf(down), lists, extendedOnly);
            expectAll(across, extendedOnly ? "extended first pass" : "portable first pass");
            expectAll(down, extendedOnly ? "extended second pass" : "portable second pass");
        }
        if (VectorKernelAvailable()) {
            Bitmap24 across(5, 3), down(43, 5);
            HorizontalPassVector(RowsOf(source), RowsOf(across), lists);
            VerticalPassVector(RowsOf(work), RowsOf(down), lists);
            expectAll(across, "vector first pass");
            expectAll(down, "vector second pass");
        }
    }
}

TEST(ArithmeticChoice, SubnormalAndMixedSignWeightsFallBackToExtended) {
    const WeightEntry subnormal[] = {{0, 0.75f}, {1, std::ldexp(1.0f, -140)}};
    EXPECT_EQ(ClassifyList(std::begin(subnormal), std::end(subnormal)), ListArithmetic::Extended);
    // Cancellation does not fool the bound: it uses the sum of magnitudes.
    const WeightEntry cancelling[] = {{0, 1.0f}, {1, -1.0f}, {2, std::ldexp(1.0f, -50)}};
    EXPECT_EQ(ClassifyList(std::begin(cancelling), std::end(cancelling)), ListArithmetic::Fused);
    const WeightEntry plain[] = {{0, 0.25f}, {1, 0.5f}, {2, 0.25f}};
    EXPECT_EQ(ClassifyList(std::begin(plain), std::end(plain)), ListArithmetic::Double);
}

TEST(ArithmeticChoice, TableFiltersRarelyNeedTheExtendedPath) {
    // The speed of Stretch rests on this: at the program's reductions of a screen-sized image
    // almost every list takes a fast path.
    for (int f = 0; f < 7; ++f) {
        for (auto [dst, src] : {std::pair{2880, 3840}, std::pair{2560, 3840}, std::pair{1920, 3840}}) {
            const WeightLists lists =
                BuildWeightLists(dst, src, FilterTable[f].weight, FilterTable[f].support);
            std::size_t extended = 0;
            for (ListArithmetic a : lists.arithmetic) {
                extended += a == ListArithmetic::Extended;
            }
            EXPECT_LT(extended * 100, lists.Count()) << FilterTable[f].name << " " << src << " -> " << dst;
        }
    }
}

TEST(ArithmeticChoice, WeightListsMatchThePlainConstruction) {
    // Sizes include sources narrower than the window, so mirrored positions get clamped.
    const std::pair<int, int> sizes[] = {{1, 1}, {5, 1},  {1, 5},   {2, 3},   {3, 2},  {7, 7},
                                         {4, 8}, {2, 40}, {13, 50}, {50, 13}, {3, 300}};
    for (int f = 0; f < 7; ++f) {
        for (auto [dst, src] : sizes) {
            const WeightLists lists =
                BuildWeightLists(dst, src, FilterTable[f].weight, FilterTable[f].support);
            const auto plain =
                reference::Lists(dst, src, reference::kFilters[f].weight, reference::kFilters[f].support);
            ASSERT_EQ(lists.Count(), plain.size());
            for (std::size_t i = 0; i < plain.size(); ++i) {
                ASSERT_EQ(static_cast<std::size_t>(lists.End(i) - lists.Begin(i)), plain[i].size())
                    << FilterTable[f].name << " " << src << " -> " << dst << " list " << i;
                for (std::size_t k = 0; k < plain[i].size(); ++k) {
                    EXPECT_EQ(lists.Begin(i)[k].index, plain[i][k].first);
                    EXPECT_EQ(lists.Begin(i)[k].weight, plain[i][k].second);
                    EXPECT_GE(lists.Begin(i)[k].index, 0);
                    EXPECT_LT(lists.Begin(i)[k].index, src);
                }
            }
        }
    }
}

TEST(ArithmeticChoice, MirrorReflectsOnceThenClamps) {
    struct Case {
        std::int64_t j;
        std::int32_t n, expected;
    };
    const Case cases[] = {
        {-1, 5, 1}, {-2, 5, 2}, {5, 5, 4},  {6, 5, 3}, {0, 5, 0},  {4, 5, 4}, // the published reflection
        {-7, 5, 4}, {12, 5, 0}, {-1, 1, 0}, {1, 1, 0}, {-3, 2, 1}, {4, 2, 0}, // still outside: clamped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MirrorIndex(c.j, c.n), c.expected) << c.j << " in " << c.n;
    }
}

} // namespace
} // namespace estampor
