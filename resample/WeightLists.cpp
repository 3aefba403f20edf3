#include "resample/ResampleInternals.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace estampor::resample_internals {

float ScaleFor(std::int32_t destinationSize, std::int32_t sourceSize) {
    // Integer quotient rounded to long double, then to float: the two roundings are part of the result.
    const long double q = sourceSize == 1 ? static_cast<long double>(destinationSize) / sourceSize
                                          : static_cast<long double>(destinationSize - 1) / (sourceSize - 1);
    return static_cast<float>(q);
}

std::int32_t MirrorIndex(std::int64_t j, std::int32_t n) {
    if (j < 0) {
        j = -j;
    } else if (j >= n) {
        j = 2 * static_cast<std::int64_t>(n) - 1 - j;
    }
    // A window wider than the source can still be outside after one reflection: read the nearest edge.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(j, 0, n - 1));
}

ListArithmetic ClassifyList(const WeightEntry* begin, const WeightEntry* end) {
    // Every byte * weight is a multiple of the weight's last significand bit, so every exact
    // partial sum (and every float it rounds to) is a multiple of g, the smallest such bit.
    // Partial sums stay below bound = 256 * sum|w| * (1 + n * 2^-22) (each float rounding adds
    // at most 2^-24 relative). A multiple of g below 2^53 * g is a double, below 2^64 * g it
    // fits the extended significand: then rounding the exact sum once to float is what the
    // extended evaluation (round to 64 bits, then to float) gives.
    if (begin == end) {
        return ListArithmetic::Double;
    }
    double total = 0.0;
    int lowestBit = 0;
    bool firstEntry = true;
    for (const WeightEntry* e = begin; e != end; ++e) {
        total += std::fabs(static_cast<double>(e->weight));
        int exponent = 0;
        const float mantissa = std::frexp(e->weight, &exponent);
        // weight = integer * 2^bit; the integer's trailing zero bits only make the grid coarser.
        const auto integer = static_cast<std::uint32_t>(std::fabs(std::ldexp(mantissa, 24)));
        const int bit = exponent - 24 + std::countr_zero(integer);
        if (firstEntry || bit < lowestBit) {
            lowestBit = bit;
            firstEntry = false;
        }
    }
    const double count = static_cast<double>(end - begin);
    const double bound = 256.0 * total * (1.0 + count * 0x1p-22);
    if (bound <= std::ldexp(1.0, lowestBit + 53)) {
        return ListArithmetic::Double;
    }
    if (bound <= std::ldexp(1.0, lowestBit + 64)) {
        return ListArithmetic::Fused;
    }
    return ListArithmetic::Extended;
}

namespace {

void Append(WeightLists& lists, std::int64_t j, std::int32_t n, float weight) {
    if (weight != 0.0f) {
        lists.entries.push_back({MirrorIndex(j, n), weight});
    }
}

void CloseList(WeightLists& lists) {
    const std::size_t begin = lists.first.back();
    lists.first.push_back(lists.entries.size());
    lists.arithmetic.push_back(
        ClassifyList(lists.entries.data() + begin, lists.entries.data() + lists.entries.size()));
}

} // namespace

WeightLists BuildWeightLists(std::int32_t destinationSize, std::int32_t sourceSize, WeightFunction f,
                             float support) {
    WeightLists lists;
    lists.first.reserve(static_cast<std::size_t>(destinationSize) + 1);
    lists.arithmetic.reserve(static_cast<std::size_t>(destinationSize));
    lists.first.push_back(0);

    const float s = ScaleFor(destinationSize, sourceSize);
    // Reducing widens the window by 1/s and scales the weights by s; enlarging uses the weight
    // function as it is (w = support, p = 1: dividing by 1 changes no bit).
    const bool reducing = s < 1.0f;
    const float w = reducing ? static_cast<float>(static_cast<long double>(support) / s) : support;
    const float p = reducing ? static_cast<float>(1.0L / s) : 1.0f;
    // The lists are vectors, so a window holding more non-zero weights than Trunc(2w + 1)
    // (possible through rounding at both ends) keeps them all instead of overflowing.
    lists.entries.reserve(static_cast<std::size_t>(destinationSize) *
                          static_cast<std::size_t>(2.0f * w + 1.0f));
    for (std::int32_t i = 0; i < destinationSize; ++i) {
        const float m = static_cast<float>(static_cast<long double>(i) / s);
        const auto low = static_cast<std::int64_t>(std::floor(static_cast<long double>(m) - w));
        const auto high = static_cast<std::int64_t>(std::ceil(static_cast<long double>(m) + w));
        for (std::int64_t j = low; j <= high; ++j) {
            const float a = static_cast<float>((static_cast<long double>(m) - j) / p);
            Append(lists, j, sourceSize, static_cast<float>(static_cast<long double>(f(a)) / p));
        }
        CloseList(lists);
    }
    return lists;
}

} // namespace estampor::resample_internals
