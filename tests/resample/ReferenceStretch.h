#pragma once
// A deliberately plain resampler for the tests: every step of the published arithmetic
// written out in long double, one pixel at a time, the second pass column by column.
// It shares no code with the library.

#include "image/Bitmap24.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace estampor::reference {

using Weight = float (*)(float);

float Box(float x);
float Triangle(float x);
float Hermite(float x);
float Bell(float x);
float BSpline(float x);
float Lanczos3(float x);
float Mitchell(float x);

struct Filter {
    Weight weight;
    float support;
};
// Same order as FilterTable.
extern const Filter kFilters[7];

// (mirrored index, weight) for each output position of one axis.
std::vector<std::vector<std::pair<std::int32_t, float>>> Lists(std::int32_t dst, std::int32_t src, Weight f,
                                                               float support);

// One channel sum as the published arithmetic evaluates it, before the conversion to a byte.
float Sum(const std::vector<std::uint8_t>& bytes, const std::vector<float>& weights);

std::uint8_t ToByte(float sum);

// Resamples into a new destination of the given size.
Bitmap24 Stretch(const Bitmap24& source, std::int32_t dw, std::int32_t dh, Weight f, float support);

} // namespace estampor::reference
