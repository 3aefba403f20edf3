// The one rounding rule that turns reals into lengths, for the preview and the print layout.
#include "numeric/RoundEven.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace estampor {
namespace {

constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

struct Case {
    long double value;
    std::int32_t expected;
};

TEST(RoundEvenTest, HalvesGoToTheEvenNeighbour) {
    // Ties end on the even neighbour: 312.5 lies halfway between 312 and 313 and gives 312, while
    // 313.5 gives 314. Values just beside a tie, such as 2.4999999 and 2.5000001, must still go to
    // the nearer integer, 2 and 3.
    const Case cases[] = {
        {0.5L, 0},       {1.5L, 2},       {2.5L, 2},
        {3.5L, 4},       {-0.5L, 0},      {-1.5L, -2},
        {-2.5L, -2},     {-3.5L, -4},     {312.5L, 312},
        {313.5L, 314},   {4324.5L, 4324}, {626.25L, 626},
        {834.67L, 835},  {2.4999L, 2},    {2.5001L, 3},
        {2.4999999L, 2}, {2.5000001L, 3}, {-7.6L, -8},
        {-0.4L, 0},      {0.0L, 0},       {2147483646.5L, 2147483646},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(RoundEven(c.value), c.expected);
    }
}

TEST(RoundEvenTest, OutOfRangeAndNotANumberStayDefined) {
    // Converting a real outside the target's range to an integer is undefined in C++, so the
    // limits must be applied before the conversion. NaN compares false with everything and needs
    // its own path to 0.
    const Case cases[] = {
        {2147483647.4L, kMax32},
        {1e30L, kMax32},
        {-1e30L, kMin32},
        {-2147483648.5L, kMin32},
        {std::numeric_limits<long double>::infinity(), kMax32},
        {-std::numeric_limits<long double>::infinity(), kMin32},
        {std::numeric_limits<long double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(RoundEven(c.value), c.expected);
    }
}

TEST(RoundEvenTest, TheCurrentRoundingModeDoesNotMatter) {
    const int saved = std::fegetround();
    // Following the current mode would give 3 for 2.5 under FE_UPWARD and 3 for 3.5 under
    // FE_DOWNWARD.
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        EXPECT_EQ(RoundEven(2.5L), 2);
        EXPECT_EQ(RoundEven(3.5L), 4);
        EXPECT_EQ(RoundEven(-2.5L), -2);
        EXPECT_EQ(RoundEven(2.6L), 3);
        EXPECT_EQ(RoundEven(-2.4L), -2);
    }
    // The mode is thread-wide state and would otherwise carry over into later tests.
    std::fesetround(saved);
}

} // namespace
} // namespace estampor
