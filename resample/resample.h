#pragma once
// The filtered resampler: seven reconstruction filters and the two-pass Stretch.

#include "image/Bitmap24.h"

#include <array>
#include <cstdint>

namespace estampor {

using WeightFunction = float (*)(float x);

// The filters in the order the settings number them.
enum class ResampleFilter : std::int32_t { Box, Triangle, Hermite, Bell, BSpline, Lanczos3, Mitchell };

struct FilterRecord {
    const char* name;
    const char* caption; // as the configuration dialog shows it
    WeightFunction weight;
    float support;
};

// Indexed by ResampleFilter.
extern const std::array<FilterRecord, 7> FilterTable;

// The filter used when a stored filter number is outside the table.
constexpr ResampleFilter kDefaultFilter = ResampleFilter::Hermite;
const FilterRecord& FilterFor(ResampleFilter filter);

// Resamples source into destination (already created at the target size; every pixel is
// overwritten). Throws std::runtime_error("Source bitmap too small") for an empty source,
// before touching the destination. A destination side of 0, or of 1 when the source is
// larger on that side, has no scale: std::runtime_error("Image de destination trop petite
// pour le redimensionnement"), destination untouched. A null weight function or a negative
// or non-finite support: std::invalid_argument. Window positions still outside the source
// after one reflection read the nearest edge pixel. Runs on the calling thread only.
void Stretch(const Bitmap24& source, Bitmap24& destination, WeightFunction weight, float support);

} // namespace estampor
