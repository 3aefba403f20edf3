#pragma once
// Pieces of Stretch exposed to its tests and benchmarks: the weight lists, the choice of
// arithmetic for each list, and a way to force one implementation of the two passes.

#include "resample/resample.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace estampor::resample_internals {

struct WeightEntry {
    std::int32_t index; // source column (first pass) or work row (second pass), inside the image
    float weight;       // never 0
};

// How a list's running sums may be evaluated while giving the same bytes as the extended
// evaluation (see ClassifyList).
enum class ListArithmetic : std::uint8_t {
    Double, // every partial sum is exact in double: (float)(double sum + byte * weight)
    Fused,  // exact within 64 bits: a single-precision fma rounds like the extended sum
    Extended,
};

// All lists of one pass, packed: list i is entries[first[i] .. first[i + 1]).
struct WeightLists {
    std::vector<WeightEntry> entries;
    std::vector<std::size_t> first;
    std::vector<ListArithmetic> arithmetic;

    std::size_t Count() const { return arithmetic.size(); }
    const WeightEntry* Begin(std::size_t i) const { return entries.data() + first[i]; }
    const WeightEntry* End(std::size_t i) const { return entries.data() + first[i + 1]; }
};

// Scale of one axis, as a float: dst / src for a one-pixel source, else (dst - 1) / (src - 1).
float ScaleFor(std::int32_t destinationSize, std::int32_t sourceSize);

// The source position that a window position reads: reflected once, then clamped into 0..n-1.
std::int32_t MirrorIndex(std::int64_t j, std::int32_t n);

// Weight lists of one axis. Requires destinationSize >= 1, sourceSize >= 1, and not
// destinationSize == 1 < sourceSize (the scale would be 0); Stretch checks this first.
WeightLists BuildWeightLists(std::int32_t destinationSize, std::int32_t sourceSize, WeightFunction weight,
                             float support);

ListArithmetic ClassifyList(const WeightEntry* begin, const WeightEntry* end);

// Byte of a finished sum: 255 above 255, nearest (ties to even) from 0 up, else 0.
std::uint8_t SumToByte(float sum);

// Rows of 24-bit pixels at a constant stride: a view of the source, the work image or the
// destination. The passes only read their input through it.
struct PixelRows {
    std::uint8_t* data;
    std::int32_t width;
    std::int32_t height;
    std::size_t stride;

    std::uint8_t* Row(std::int32_t y) const { return data + stride * static_cast<std::size_t>(y); }
};
PixelRows RowsOf(Bitmap24& image);
PixelRows RowsOf(const Bitmap24& image); // for reading only

// The work image of one Stretch call, destination width by source height, in the 24-bit row
// layout. Large ones are asked for huge pages: they are written once, end to end, and the
// page faults of 4 KiB pages cost as much as a cheap filter's whole first pass.
class WorkImage {
  public:
    WorkImage(std::int32_t width, std::int32_t height);
    PixelRows Rows() const { return {bytes_.get(), width_, height_, stride_}; }

  private:
    struct Release {
        std::size_t alignment;
        void operator()(std::uint8_t* p) const;
    };
    std::int32_t width_;
    std::int32_t height_;
    std::size_t stride_;
    std::unique_ptr<std::uint8_t[], Release> bytes_;
};

enum class Kernel {
    Automatic, // vector kernels when the processor has AVX2 and FMA, else Portable
    Portable,  // plain C++ using Double lists, extended for the rest
    Extended,  // long double everywhere: the slow baseline
    Vector,    // AVX2 + FMA; falls back to Portable on a processor without them
};

bool VectorKernelAvailable();

void StretchWith(const Bitmap24& source, Bitmap24& destination, WeightFunction weight, float support,
                 Kernel kernel);

// The plain extended evaluation of one pixel of the first pass (three channels of `row`)
// and of one whole row of the second pass; the vector kernel uses them for Extended lists.
void CombinePixelExtended(const std::uint8_t* row, const WeightEntry* begin, const WeightEntry* end,
                          std::uint8_t* out);
void CombineRowExtended(const PixelRows& work, const WeightEntry* begin, const WeightEntry* end,
                        std::uint8_t* out, std::size_t channels);

// Passes of the portable kernel; extendedOnly evaluates every list the plain extended way.
void HorizontalPassPortable(const PixelRows& source, const PixelRows& work, const WeightLists& lists,
                            bool extendedOnly);
void VerticalPassPortable(const PixelRows& work, const PixelRows& destination, const WeightLists& lists,
                          bool extendedOnly);

// Passes of the vector kernel (StretchAvx2.cpp); callable only when VectorKernelAvailable().
void HorizontalPassVector(const PixelRows& source, const PixelRows& work, const WeightLists& lists);
void VerticalPassVector(const PixelRows& work, const PixelRows& destination, const WeightLists& lists);

} // namespace estampor::resample_internals
