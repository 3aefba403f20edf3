#include "resample/resample.h"

#include <cmath>

namespace estampor {

// Every filter evaluates in long double (the x87 80-bit format here) and stores each
// named intermediate as float, exactly as the resampler's rounding contract requires:
// the weights feed bit-exact sums, so a different grouping or an fma would change output.
namespace {

constexpr long double kTwoThirds = 2.0L / 3.0L;
constexpr long double kOneSixth = 1.0L / 6.0L;
constexpr long double kSixteenThirds = 16.0L / 3.0L;
constexpr long double kMinusSevenThirds = -7.0L / 3.0L;
constexpr long double kThirtyTwoThirds = 32.0L / 3.0L;
// Nearest extended value of pi (more digits than the format holds; the literal rounds once).
constexpr long double kPi = 3.14159265358979323846264338327950288L;

float Sinc(float u) {
    if (u == 0.0f) {
        return 1.0f;
    }
    const float v = static_cast<float>(kPi * u);
    return static_cast<float>(std::sin(static_cast<long double>(v)) / v);
}

float BoxWeight(float x) {
    // Half-open on x itself, not on |x|: -0.5 is outside, +0.5 inside.
    return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
}

float TriangleWeight(float x) {
    const long double t = std::fabs(x);
    return t < 1 ? static_cast<float>(1 - t) : 0.0f;
}

float HermiteWeight(float x) {
    const long double t = std::fabs(x);
    return t < 1 ? static_cast<float>((2 * t - 3) * (t * t) + 1) : 0.0f;
}

float BellWeight(float x) {
    const long double t = std::fabs(x);
    if (t < 0.5L) {
        return static_cast<float>(0.75L - t * t);
    }
    if (t < 1.5L) {
        const float u = static_cast<float>(t - 1.5L);
        return static_cast<float>(0.5L * (static_cast<long double>(u) * u));
    }
    return 0.0f;
}

float BSplineWeight(float x) {
    const long double t = std::fabs(x);
    if (t < 1) {
        const float q = static_cast<float>(t * t);
        return static_cast<float>(0.5L * q * t - q + kTwoThirds);
    }
    if (t < 2) {
        const long double u = static_cast<float>(2 - t);
        return static_cast<float>(u * u * kOneSixth * u);
    }
    return 0.0f;
}

float Lanczos3Weight(float x) {
    const float t = std::fabs(x);
    if (t < 3.0f) {
        const float a = static_cast<float>(static_cast<long double>(t) / 3);
        const long double first = Sinc(t);
        return static_cast<float>(first * Sinc(a));
    }
    return 0.0f;
}

float MitchellWeight(float x) {
    const long double t = std::fabs(x);
    const long double q = static_cast<float>(t * t);
    if (t < 1) {
        const long double n = static_cast<float>((t * q) * 7 + (-12) * q + kSixteenThirds);
        return static_cast<float>(n / 6);
    }
    if (t < 2) {
        const long double n =
            static_cast<float>((t * q) * kMinusSevenThirds + 12 * q + (-20) * t + kThirtyTwoThirds);
        return static_cast<float>(n / 6);
    }
    return 0.0f;
}

} // namespace

const std::array<FilterRecord, 7> FilterTable = {{
    {"Box", "Box", BoxWeight, 0.5f},
    {"Triangle", "Triangle", TriangleWeight, 1.0f},
    {"Hermite", "Hermite", HermiteWeight, 1.0f},
    {"Bell", "Bell", BellWeight, 1.5f},
    {"B-Spline", "B-Spline", BSplineWeight, 2.0f},
    {"Lanczos3", "Lanczos3", Lanczos3Weight, 3.0f},
    {"Mitchell", "Mitchel", MitchellWeight, 2.0f},
}};

const FilterRecord& FilterFor(ResampleFilter filter) {
    const auto index = static_cast<std::int32_t>(filter);
    if (index < 0 || index >= static_cast<std::int32_t>(FilterTable.size())) {
        return FilterTable[static_cast<std::size_t>(kDefaultFilter)];
    }
    return FilterTable[static_cast<std::size_t>(index)];
}

} // namespace estampor
