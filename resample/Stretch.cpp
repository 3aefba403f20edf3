#include "resample/ResampleInternals.h"
#include "resample/resample.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace estampor {
namespace resample_internals {

std::uint8_t SumToByte(float sum) {
    if (sum > 255.0f) {
        return 255;
    }
    if (sum >= 0.0f) {
        // nearbyint follows the current rounding mode: to nearest, ties to even.
        return static_cast<std::uint8_t>(std::nearbyint(sum));
    }
    return 0;
}

void CombinePixelExtended(const std::uint8_t* row, const WeightEntry* begin, const WeightEntry* end,
                          std::uint8_t* out) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (const WeightEntry* e = begin; e != end; ++e) {
        const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(e->index);
        for (int c = 0; c < 3; ++c) {
            sum[c] = static_cast<float>(static_cast<long double>(sum[c]) +
                                        static_cast<long double>(pixel[c]) * e->weight);
        }
    }
    for (int c = 0; c < 3; ++c) {
        out[c] = SumToByte(sum[c]);
    }
}

void CombineRowExtended(const Bitmap24& work, const WeightEntry* begin, const WeightEntry* end,
                        std::uint8_t* out, std::size_t channels) {
    for (std::size_t x = 0; x < channels; ++x) {
        float sum = 0.0f;
        for (const WeightEntry* e = begin; e != end; ++e) {
            sum = static_cast<float>(static_cast<long double>(sum) +
                                     static_cast<long double>(work.Row(e->index)[x]) * e->weight);
        }
        out[x] = SumToByte(sum);
    }
}

namespace {

// Double lists: byte * weight has at most 32 significant bits, so the product is exact in
// double, and ClassifyList proved every double sum exact; rounding that exact sum once to
// float equals rounding it to 64 bits (a no-op) and then to float.
void CombinePixelDouble(const std::uint8_t* row, const WeightEntry* begin, const WeightEntry* end,
                        std::uint8_t* out) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (const WeightEntry* e = begin; e != end; ++e) {
        const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(e->index);
        const double weight = e->weight;
        for (int c = 0; c < 3; ++c) {
            sum[c] = static_cast<float>(static_cast<double>(sum[c]) + pixel[c] * weight);
        }
    }
    for (int c = 0; c < 3; ++c) {
        out[c] = SumToByte(sum[c]);
    }
}

} // namespace

void HorizontalPassPortable(const Bitmap24& source, Bitmap24& work, const WeightLists& lists, bool extendedOnly) {
    for (std::int32_t y = 0; y < source.Height(); ++y) {
        const std::uint8_t* row = source.Row(y);
        std::uint8_t* out = work.Row(y);
        for (std::size_t i = 0; i < lists.Count(); ++i, out += 3) {
            if (extendedOnly || lists.arithmetic[i] != ListArithmetic::Double) {
                CombinePixelExtended(row, lists.Begin(i), lists.End(i), out);
            } else {
                CombinePixelDouble(row, lists.Begin(i), lists.End(i), out);
            }
        }
    }
}

void VerticalPassPortable(const Bitmap24& work, Bitmap24& destination, const WeightLists& lists, bool extendedOnly) {
    const std::size_t channels = static_cast<std::size_t>(work.Width()) * 3;
    std::vector<float> sums(channels);
    for (std::size_t r = 0; r < lists.Count(); ++r) {
        std::uint8_t* out = destination.Row(static_cast<std::int32_t>(r));
        if (extendedOnly || lists.arithmetic[r] != ListArithmetic::Double) {
            CombineRowExtended(work, lists.Begin(r), lists.End(r), out, channels);
            continue;
        }
        // Row by row instead of column by column: each output still sums its list in list order.
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (const WeightEntry* e = lists.Begin(r); e != lists.End(r); ++e) {
            const std::uint8_t* in = work.Row(e->index);
            const double weight = e->weight;
            for (std::size_t x = 0; x < channels; ++x) {
                sums[x] = static_cast<float>(static_cast<double>(sums[x]) + in[x] * weight);
            }
        }
        for (std::size_t x = 0; x < channels; ++x) {
            out[x] = SumToByte(sums[x]);
        }
    }
}

bool VectorKernelAvailable() {
#if defined(__x86_64__) && defined(ESTAMPOR_RESAMPLE_AVX2)
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
#else
    return false;
#endif
}

void StretchWith(const Bitmap24& source, Bitmap24& destination, WeightFunction weight, float support,
                 Kernel kernel) {
    const std::int32_t sw = source.Width();
    const std::int32_t sh = source.Height();
    const std::int32_t dw = destination.Width();
    const std::int32_t dh = destination.Height();
    if (sw < 1 || sh < 1) {
        throw std::runtime_error("Source bitmap too small");
    }
    // A destination side of 0, or of 1 from a larger source, gives a scale of 0 or below:
    // no window is defined, so refuse before touching anything.
    if (dw < 1 || dh < 1 || (dw == 1 && sw > 1) || (dh == 1 && sh > 1)) {
        throw std::runtime_error("Image de destination trop petite pour le redimensionnement");
    }
    if (weight == nullptr || !std::isfinite(support) || support < 0.0f) {
        throw std::invalid_argument("Filtre de redimensionnement invalide");
    }
    if (kernel == Kernel::Automatic || (kernel == Kernel::Vector && !VectorKernelAvailable())) {
        kernel = VectorKernelAvailable() ? Kernel::Vector : Kernel::Portable;
    }

    Bitmap24 work = Bitmap24::Uninitialized(dw, sh);
    {
        const WeightLists horizontal = BuildWeightLists(dw, sw, weight, support);
        if (kernel == Kernel::Vector) {
            HorizontalPassVector(source, work, horizontal);
        } else {
            HorizontalPassPortable(source, work, horizontal, kernel == Kernel::Extended);
        }
    }
    const WeightLists vertical = BuildWeightLists(dh, sh, weight, support);
    if (kernel == Kernel::Vector) {
        VerticalPassVector(work, destination, vertical);
    } else {
        VerticalPassPortable(work, destination, vertical, kernel == Kernel::Extended);
    }
}

} // namespace resample_internals

void Stretch(const Bitmap24& source, Bitmap24& destination, WeightFunction weight, float support) {
    resample_internals::StretchWith(source, destination, weight, support,
                                    resample_internals::Kernel::Automatic);
}

} // namespace estampor
