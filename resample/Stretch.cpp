#include "resample/ResampleInternals.h"
#include "resample/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace estampor {
namespace resample_internals {

PixelRows RowsOf(Bitmap24& image) {
    return {image.Data(), image.Width(), image.Height(), image.Stride()};
}

PixelRows RowsOf(const Bitmap24& image) {
    return {const_cast<std::uint8_t*>(image.Data()), image.Width(), image.Height(), image.Stride()};
}

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Asks for huge pages over the whole 2 MiB blocks inside [data, data + size). Advice only:
// pages already touched stay as they are, and without transparent huge pages nothing changes.
void AdviseHugePages([[maybe_unused]] std::uint8_t* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
}
} // namespace

WorkImage::WorkImage(std::int32_t width, std::int32_t height)
    : width_(width), height_(height), stride_(Bitmap24::StrideFor(width)),
      bytes_(nullptr, Release{alignof(std::max_align_t)}) {
    const std::size_t size = stride_ * static_cast<std::size_t>(height);
    const std::size_t alignment = size >= 2 * kHugePage ? kHugePage : alignof(std::max_align_t);
    bytes_ = std::unique_ptr<std::uint8_t[], Release>(
        static_cast<std::uint8_t*>(
            ::operator new[](std::max<std::size_t>(size, 1), std::align_val_t{alignment})),
        Release{alignment});
    AdviseHugePages(bytes_.get(), size);
    // Padding bytes are never read as pixels, but keep them defined.
    if (stride_ != static_cast<std::size_t>(width) * 3) {
        for (std::int32_t y = 0; y < height; ++y) {
            std::memset(Rows().Row(y) + static_cast<std::size_t>(width) * 3, 0,
                        stride_ - static_cast<std::size_t>(width) * 3);
        }
    }
}

void WorkImage::Release::operator()(std::uint8_t* p) const {
    ::operator delete[](p, std::align_val_t{alignment});
}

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

void CombineRowExtended(const PixelRows& work, const WeightEntry* begin, const WeightEntry* end,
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
// float equals rounding it to 64 bits (a no-op) and then to float. The row comes widened to
// doubles, four lanes a pixel (the fourth unused), so the channel loop is plain vector work.
void CombinePixelDouble(const double* row, const WeightEntry* begin, const WeightEntry* end,
                        std::uint8_t* out) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const WeightEntry* e = begin; e != end; ++e) {
        const double* pixel = row + 4 * static_cast<std::size_t>(e->index);
        const double weight = e->weight;
        for (int c = 0; c < 4; ++c) {
            sum[c] = static_cast<float>(static_cast<double>(sum[c]) + pixel[c] * weight);
        }
    }
    for (int c = 0; c < 3; ++c) {
        out[c] = SumToByte(sum[c]);
    }
}

} // namespace

void HorizontalPassPortable(const PixelRows& source, const PixelRows& work, const WeightLists& lists,
                            bool extendedOnly) {
    std::vector<double> wide(4 * static_cast<std::size_t>(source.width), 0.0);
    for (std::int32_t y = 0; y < source.height; ++y) {
        const std::uint8_t* row = source.Row(y);
        for (std::size_t j = 0; j < static_cast<std::size_t>(source.width); ++j) {
            for (int c = 0; c < 3; ++c) {
                wide[4 * j + c] = row[3 * j + c];
            }
        }
        std::uint8_t* out = work.Row(y);
        for (std::size_t i = 0; i < lists.Count(); ++i, out += 3) {
            if (extendedOnly || lists.arithmetic[i] != ListArithmetic::Double) {
                CombinePixelExtended(row, lists.Begin(i), lists.End(i), out);
            } else {
                CombinePixelDouble(wide.data(), lists.Begin(i), lists.End(i), out);
            }
        }
    }
}

void VerticalPassPortable(const PixelRows& work, const PixelRows& destination, const WeightLists& lists,
                          bool extendedOnly) {
    const std::size_t channels = static_cast<std::size_t>(work.width) * 3;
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

    // The destination is about to be written end to end: a fresh one faults its pages in
    // during the second pass, 512 times fewer faults with huge pages.
    AdviseHugePages(destination.Data(), destination.SizeBytes());
    const WorkImage work(dw, sh);
    const PixelRows workRows = work.Rows();
    {
        const WeightLists horizontal = BuildWeightLists(dw, sw, weight, support);
        if (kernel == Kernel::Vector) {
            HorizontalPassVector(RowsOf(source), workRows, horizontal);
        } else {
            HorizontalPassPortable(RowsOf(source), workRows, horizontal, kernel == Kernel::Extended);
        }
    }
    const WeightLists vertical = BuildWeightLists(dh, sh, weight, support);
    if (kernel == Kernel::Vector) {
        VerticalPassVector(workRows, RowsOf(destination), vertical);
    } else {
        VerticalPassPortable(workRows, RowsOf(destination), vertical, kernel == Kernel::Extended);
    }
}

} // namespace resample_internals

void Stretch(const Bitmap24& source, Bitmap24& destination, WeightFunction weight, float support) {
    resample_internals::StretchWith(source, destination, weight, support,
                                    resample_internals::Kernel::Automatic);
}

} // namespace estampor
