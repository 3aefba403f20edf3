// The two passes with AVX2 and FMA, only called after a run-time check of the processor.
// The instructions are enabled per function, not for the whole file: inline functions from
// headers compiled here would otherwise be emitted with AVX2 and could be the copy the
// linker keeps for the rest of the program.
//
// Exactness: for Double and Fused lists (ResampleInternals.h, ClassifyList) every exact
// partial sum fits the 64-bit extended significand, so rounding it to 64 bits changes
// nothing and the extended result is that exact sum rounded once to float, which is what
// fma(byte, weight, sum) in single precision returns. Extended lists take the plain path.

#include "resample/ResampleInternals.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace estampor::resample_internals {

#define ESTAMPOR_AVX2 __attribute__((target("avx2,fma")))

namespace {

// Cache-line alignment: each source column of a strip is exactly one line.
constexpr std::size_t kAlignment = 64;

struct AlignedFree {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t{kAlignment}); }
};
using AlignedFloats = std::unique_ptr<float[], AlignedFree>;

AlignedFloats AllocateFloats(std::size_t count) {
    return AlignedFloats(
        static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t{kAlignment})));
}

// Clamp to 0..255 and round to nearest, ties to even (explicitly, whatever MXCSR says).
ESTAMPOR_AVX2 inline __m256i ToBytesAsInt(__m256 sum) {
    sum = _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    sum = _mm256_round_ps(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_cvttps_epi32(sum);
}

ESTAMPOR_AVX2 inline std::uint64_t PairBits(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t low = 0, high = 0;
    std::memcpy(&low, a, 4);
    std::memcpy(&high, b, 4);
    return low | (static_cast<std::uint64_t>(high) << 32);
}

ESTAMPOR_AVX2 inline void StorePair(std::uint64_t bits, float* out) {
    const __m256i wide = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bits)));
    _mm256_store_ps(out, _mm256_cvtepi32_ps(wide));
}

constexpr std::size_t kStripRows = 4;
constexpr std::size_t kColumnFloats = 4 * kStripRows; // one 64-byte line per source column

// Column j of the strip as 16 floats: rows 0 to 3, each as blue, green, red and one unused lane.
ESTAMPOR_AVX2 void WidenStrip(const std::uint8_t* const rows[kStripRows], std::int32_t width, float* out) {
    // Four-byte loads read one byte past the pixel: still inside the row for all but the
    // last pixel, which goes through a small buffer.
    const std::int32_t last = width - 1;
    for (std::int32_t j = 0; j < last; ++j) {
        const std::size_t at = 3 * static_cast<std::size_t>(j);
        float* column = out + kColumnFloats * static_cast<std::size_t>(j);
        StorePair(PairBits(rows[0] + at, rows[1] + at), column);
        StorePair(PairBits(rows[2] + at, rows[3] + at), column + 8);
    }
    std::uint8_t tail[kStripRows][4] = {};
    for (std::size_t r = 0; r < kStripRows; ++r) {
        std::memcpy(tail[r], rows[r] + 3 * static_cast<std::size_t>(last), 3);
    }
    float* column = out + kColumnFloats * static_cast<std::size_t>(last);
    StorePair(PairBits(tail[0], tail[1]), column);
    StorePair(PairBits(tail[2], tail[3]), column + 8);
}

ESTAMPOR_AVX2 inline void StorePixel(std::uint8_t* out, std::uint32_t bgr, bool lastOfRow) {
    // Four bytes where the next pixel, written afterwards, takes the fourth. (Constant sizes:
    // a variable one compiles to a byte loop.)
    if (lastOfRow) {
        std::memcpy(out, &bgr, 3);
    } else {
        std::memcpy(out, &bgr, 4);
    }
}

} // namespace

ESTAMPOR_AVX2 void HorizontalPassVector(const PixelRows& source, const PixelRows& work,
                                        const WeightLists& lists) {
    const std::int32_t width = source.width;
    const std::int32_t height = source.height;
    const std::size_t count = lists.Count();
    AlignedFloats strip = AllocateFloats(kColumnFloats * static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < height; y += static_cast<std::int32_t>(kStripRows)) {
        // A short last strip repeats its last row; the repeats write the same bytes again.
        const std::uint8_t* rows[kStripRows];
        std::uint8_t* outs[kStripRows];
        for (std::size_t r = 0; r < kStripRows; ++r) {
            const std::int32_t row = std::min(y + static_cast<std::int32_t>(r), height - 1);
            rows[r] = source.Row(row);
            outs[r] = work.Row(row);
        }
        WidenStrip(rows, width, strip.get());
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = 3 * i;
            if (lists.arithmetic[i] == ListArithmetic::Extended) {
                for (std::size_t r = 0; r < kStripRows; ++r) {
                    CombinePixelExtended(rows[r], lists.Begin(i), lists.End(i), outs[r] + at);
                }
                continue;
            }
            __m256 upper = _mm256_setzero_ps(); // rows 0 and 1
            __m256 lower = _mm256_setzero_ps(); // rows 2 and 3
            for (const WeightEntry* e = lists.Begin(i); e != lists.End(i); ++e) {
                const float* column = strip.get() + kColumnFloats * static_cast<std::size_t>(e->index);
                const __m256 w = _mm256_set1_ps(e->weight);
                upper = _mm256_fmadd_ps(_mm256_load_ps(column), w, upper);
                lower = _mm256_fmadd_ps(_mm256_load_ps(column + 8), w, lower);
            }
            // Bytes: low half = row 0 then row 2, high half = row 1 then row 3.
            __m256i bytes = _mm256_packus_epi32(ToBytesAsInt(upper), ToBytesAsInt(lower));
            bytes = _mm256_packus_epi16(bytes, bytes);
            const auto low = static_cast<std::uint64_t>(_mm256_extract_epi64(bytes, 0));
            const auto high = static_cast<std::uint64_t>(_mm256_extract_epi64(bytes, 2));
            const bool last = i + 1 == count;
            StorePixel(outs[3] + at, static_cast<std::uint32_t>(high >> 32), last);
            StorePixel(outs[2] + at, static_cast<std::uint32_t>(low >> 32), last);
            StorePixel(outs[1] + at, static_cast<std::uint32_t>(high), last);
            StorePixel(outs[0] + at, static_cast<std::uint32_t>(low), last);
        }
    }
}

namespace {

ESTAMPOR_AVX2 inline __m256 WidenEight(const std::uint8_t* p) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Packs four vectors of eight clamped sums into 32 bytes, in order.
ESTAMPOR_AVX2 inline __m256i PackFour(__m256 s0, __m256 s1, __m256 s2, __m256 s3) {
    const __m256i a = _mm256_packus_epi32(ToBytesAsInt(s0), ToBytesAsInt(s1));
    const __m256i b = _mm256_packus_epi32(ToBytesAsInt(s2), ToBytesAsInt(s3));
    const __m256i bytes = _mm256_packus_epi16(a, b);
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

} // namespace

ESTAMPOR_AVX2 void VerticalPassVector(const PixelRows& work, const PixelRows& destination,
                                      const WeightLists& lists) {
    const std::size_t channels = static_cast<std::size_t>(work.width) * 3;
    constexpr std::size_t kBlock = 64; // eight accumulators of eight sums stay in registers
    for (std::size_t r = 0; r < lists.Count(); ++r) {
        std::uint8_t* out = destination.Row(static_cast<std::int32_t>(r));
        const WeightEntry* begin = lists.Begin(r);
        const WeightEntry* end = lists.End(r);
        if (lists.arithmetic[r] == ListArithmetic::Extended) {
            CombineRowExtended(work, begin, end, out, channels);
            continue;
        }
        std::size_t x = 0;
        for (; x + kBlock <= channels; x += kBlock) {
            __m256 s[8];
            for (auto& v : s) {
                v = _mm256_setzero_ps();
            }
            for (const WeightEntry* e = begin; e != end; ++e) {
                const std::uint8_t* in = work.Row(e->index) + x;
                const __m256 w = _mm256_set1_ps(e->weight);
                for (int k = 0; k < 8; ++k) {
                    s[k] = _mm256_fmadd_ps(WidenEight(in + 8 * k), w, s[k]);
                }
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), PackFour(s[0], s[1], s[2], s[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 32), PackFour(s[4], s[5], s[6], s[7]));
        }
        for (; x + 8 <= channels; x += 8) {
            __m256 s = _mm256_setzero_ps();
            for (const WeightEntry* e = begin; e != end; ++e) {
                s = _mm256_fmadd_ps(WidenEight(work.Row(e->index) + x), _mm256_set1_ps(e->weight), s);
            }
            alignas(32) std::int32_t values[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(values), ToBytesAsInt(s));
            for (int k = 0; k < 8; ++k) {
                out[x + k] = static_cast<std::uint8_t>(values[k]);
            }
        }
        for (; x < channels; ++x) {
            float sum = 0.0f;
            for (const WeightEntry* e = begin; e != end; ++e) {
                sum = std::fma(static_cast<float>(work.Row(e->index)[x]), e->weight, sum);
            }
            out[x] = SumToByte(sum);
        }
    }
}

#undef ESTAMPOR_AVX2

} // namespace estampor::resample_internals
