// The two passes with AVX2 and FMA; this file alone is compiled for those instructions and
// is only called after a run-time check of the processor.
//
// Exactness: for Double and Fused lists (ResampleInternals.h, ClassifyList) every exact
// partial sum fits the 64-bit extended significand, so rounding it to 64 bits changes
// nothing and the extended result is that exact sum rounded once to float, which is what
// fma(byte, weight, sum) in single precision returns. Extended lists take the plain path.

#include "resample/ResampleInternals.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace estampor::resample_internals {

namespace {

struct AlignedFree {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t{32}); }
};
using AlignedFloats = std::unique_ptr<float[], AlignedFree>;

AlignedFloats AllocateFloats(std::size_t count) {
    return AlignedFloats(static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t{32})));
}

// Clamp to 0..255 and round to nearest, ties to even (explicitly, whatever MXCSR says).
inline __m256i ToBytesAsInt(__m256 sum) {
    sum = _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    sum = _mm256_round_ps(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_cvttps_epi32(sum);
}

inline std::uint64_t PairBits(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t low = 0, high = 0;
    std::memcpy(&low, a, 4);
    std::memcpy(&high, b, 4);
    return low | (static_cast<std::uint64_t>(high) << 32);
}

inline void StorePair(std::uint64_t bits, float* out) {
    const __m256i wide = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bits)));
    _mm256_store_ps(out, _mm256_cvtepi32_ps(wide));
}

// Lanes 0-2: pixel j of row a; lanes 4-6: pixel j of row b (lanes 3 and 7 unused).
void WidenRowPair(const std::uint8_t* a, const std::uint8_t* b, std::int32_t width, float* out) {
    // Four-byte loads read one byte past the pixel, inside the row (or its padding) for all
    // but the last pixel, which is copied into a small buffer first.
    const std::int32_t last = width - 1;
    for (std::int32_t j = 0; j < last; ++j) {
        const std::size_t at = 3 * static_cast<std::size_t>(j);
        StorePair(PairBits(a + at, b + at), out + 8 * static_cast<std::size_t>(j));
    }
    std::uint8_t tailA[4] = {}, tailB[4] = {};
    std::memcpy(tailA, a + 3 * static_cast<std::size_t>(last), 3);
    std::memcpy(tailB, b + 3 * static_cast<std::size_t>(last), 3);
    StorePair(PairBits(tailA, tailB), out + 8 * static_cast<std::size_t>(last));
}

} // namespace

void HorizontalPassVector(const Bitmap24& source, Bitmap24& work, const WeightLists& lists) {
    const std::int32_t width = source.Width();
    const std::int32_t height = source.Height();
    AlignedFloats pair = AllocateFloats(8 * static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < height; y += 2) {
        // An odd last row is paired with itself; the copy's results are not stored.
        const std::int32_t y2 = y + 1 < height ? y + 1 : y;
        const std::uint8_t* rowA = source.Row(y);
        WidenRowPair(rowA, source.Row(y2), width, pair.get());
        std::uint8_t* outA = work.Row(y);
        std::uint8_t* outB = work.Row(y2);
        for (std::size_t i = 0; i < lists.Count(); ++i) {
            std::uint8_t* a = outA + 3 * i;
            std::uint8_t* b = outB + 3 * i;
            if (lists.arithmetic[i] == ListArithmetic::Extended) {
                CombinePixelExtended(rowA, lists.Begin(i), lists.End(i), a);
                CombinePixelExtended(source.Row(y2), lists.Begin(i), lists.End(i), b);
                continue;
            }
            __m256 sum = _mm256_setzero_ps();
            for (const WeightEntry* e = lists.Begin(i); e != lists.End(i); ++e) {
                const __m256 pixels = _mm256_load_ps(pair.get() + 8 * static_cast<std::size_t>(e->index));
                sum = _mm256_fmadd_ps(pixels, _mm256_set1_ps(e->weight), sum);
            }
            __m256i bytes = ToBytesAsInt(sum);
            bytes = _mm256_packus_epi32(bytes, bytes);
            bytes = _mm256_packus_epi16(bytes, bytes);
            const std::uint32_t low = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 0));
            const std::uint32_t high = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 4));
            std::memcpy(b, &high, 3);
            std::memcpy(a, &low, 3);
        }
    }
}

namespace {

inline __m256 WidenEight(const std::uint8_t* p) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Packs four vectors of eight clamped sums into 32 bytes, in order.
inline __m256i PackFour(__m256 s0, __m256 s1, __m256 s2, __m256 s3) {
    const __m256i a = _mm256_packus_epi32(ToBytesAsInt(s0), ToBytesAsInt(s1));
    const __m256i b = _mm256_packus_epi32(ToBytesAsInt(s2), ToBytesAsInt(s3));
    const __m256i bytes = _mm256_packus_epi16(a, b);
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

} // namespace

void VerticalPassVector(const Bitmap24& work, Bitmap24& destination, const WeightLists& lists) {
    const std::size_t channels = static_cast<std::size_t>(work.Width()) * 3;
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

} // namespace estampor::resample_internals
