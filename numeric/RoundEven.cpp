/*
 * Limits the value to the 32-bit range first, then takes its floor and steps up by one when the
 * remainder calls for it.
 */
#include "numeric/RoundEven.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace estampor {

std::int32_t RoundEven(long double value) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<long double>(kMax)) {
        return kMax;
    }
    if (value <= static_cast<long double>(kMin)) {
        return kMin;
    }
    // value - floor(value) is exact in extended precision, so the half is seen exactly.
    const long double low = std::floor(value);
    const long double rest = value - low;
    auto result = static_cast<std::int64_t>(low);
    // For -2.5 the floor is -3 and the rest 0.5; -3 is odd, so it steps up to -2, the even
    // neighbour.
    if (rest > 0.5L || (rest == 0.5L && (result & 1) != 0)) {
        ++result;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(result, kMax));
}

} // namespace estampor
