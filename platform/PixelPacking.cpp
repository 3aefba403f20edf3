/*
 * Drops the unused bytes of screen pixels and writes rows of packed B, G, R triples. Rows already
 * stored as B, G, R, X take the fast route: the processor is asked once whether it has SSSE3, the
 * vector loop handles blocks of 16 pixels, and the scalar loop finishes the row or does it whole.
 * Other layouts go pixel by pixel through masks and are scaled to 8 bits a channel. No padding is
 * written after the last triple.
 */
#include "platform/PixelPacking.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ESTAMPOR_HAVE_SSSE3_PATH 1
#endif

namespace estampor::platform {

namespace {

void PackBgrxScalar(const std::uint8_t* source, std::uint8_t* target, std::int32_t width) {
    std::int32_t x = 0;
    // Four pixels (16 bytes) become three 32-bit words; byte order matters, so only on
    // little-endian hosts, where 0x00RRGGBB loads as B, G, R, X.
    if constexpr (std::endian::native == std::endian::little) {
        // The fourth pixel's B, G, R fill the top of the third word, so 12 bytes are written
        // exactly and nothing past the row is touched.
        for (; x + 4 <= width; x += 4, source += 16, target += 12) {
            std::uint32_t p[4];
            std::memcpy(p, source, 16);
            const std::uint32_t w[3] = {
                (p[0] & 0x00FFFFFFu) | (p[1] << 24),
                ((p[1] >> 8) & 0x0000FFFFu) | (p[2] << 16),
                ((p[2] >> 16) & 0x000000FFu) | (p[3] << 8),
            };
            std::memcpy(target, w, 12);
        }
    }
    // Takes the last 0 to 3 pixels, or the whole row on a host that is not little-endian.
    for (; x < width; ++x, source += 4, target += 3) {
        target[0] = source[0];
        target[1] = source[1];
        target[2] = source[2];
    }
}

#ifdef ESTAMPOR_HAVE_SSSE3_PATH
__attribute__((target("ssse3"))) void PackBgrxSsse3(const std::uint8_t* source, std::uint8_t* target,
                                                    std::int32_t width) {
    // One shuffle drops every fourth byte of 16 pixels' worth of input, giving 12 packed bytes;
    // four such blocks fill three 16-byte stores.
    const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::int32_t x = 0;
    // Each round reads exactly 64 bytes and writes 48, so it never runs past either row. A width
    // of 37 takes two rounds and leaves 5 pixels.
    for (; x + 16 <= width; x += 16, source += 64, target += 48) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), drop);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16)), drop);
        const __m128i c =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32)), drop);
        const __m128i d =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 48)), drop);
        // a holds 12 bytes; the top 4 come from b.
        const __m128i out0 = _mm_or_si128(a, _mm_slli_si128(b, 12));
        // The shuffle's -1 indices left zeros in the top 4 bytes of each block, so OR can join the
        // pieces: here the last 8 bytes of b and the first 8 of c.
        const __m128i out1 = _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8));
        const __m128i out2 = _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), out0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16), out1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 32), out2);
    }
    // Both pointers have already moved on, so only the count is reduced.
    PackBgrxScalar(source, target, width - x);
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Scales a channel of `bits` bits to 8 bits, replicating the high bits into the low ones so
// that full scale stays full scale (5-bit 31 gives 255).
std::uint8_t Expand(std::uint32_t value, int bits) {
    if (bits >= 8) {
        return static_cast<std::uint8_t>(value >> (bits - 8));
    }
    // Without this, a channel with an empty mask would loop forever below, as filled would never
    // grow.
    if (bits <= 0) {
        return 0;
    }
    std::uint32_t out = 0;
    int filled = 0;
    // A 6-bit 32 is repeated once to 12 bits, 2080, and the shift by 4 then gives 130.
    while (filled < 8) {
        out = (out << bits) | value;
        filled += bits;
    }
    return static_cast<std::uint8_t>(out >> (filled - 8));
}

struct Channel {
    int shift;
    int bits;
};

// The mask's bits must be adjacent for their count to be the channel's width: 0xF800 gives shift
// 11 and 5 bits. A zero mask is caught first because its 32 trailing zeros would make an invalid
// shift.
Channel ChannelOf(std::uint32_t mask) {
    if (mask == 0) {
        return {0, 0};
    }
    return {std::countr_zero(mask), std::popcount(mask)};
}

} // namespace

void PackBgrxRow(const std::uint8_t* source, std::uint8_t* target, std::int32_t width) {
    if (width <= 0) {
        return;
    }
#ifdef ESTAMPOR_HAVE_SSSE3_PATH
    if (HasSsse3()) {
        PackBgrxSsse3(source, target, width);
        return;
    }
#endif
    PackBgrxScalar(source, target, width);
}

void PackTrueColorRow(const std::uint8_t* source, std::uint8_t* target, std::int32_t width,
                      const TrueColorLayout& layout) {
    const Channel r = ChannelOf(layout.redMask);
    const Channel g = ChannelOf(layout.greenMask);
    const Channel b = ChannelOf(layout.blueMask);
    const int n = layout.bytesPerPixel;
    for (std::int32_t x = 0; x < width; ++x, source += n, target += 3) {
        std::uint32_t word = 0;
        for (int i = 0; i < n; ++i) {
            // The word is built from its most significant byte down: 00 F8 with the least
            // significant byte first becomes 0xF800.
            const int index = layout.mostSignificantFirst ? i : n - 1 - i;
            word = (word << 8) | source[index];
        }
        target[0] = Expand((word & layout.blueMask) >> b.shift, b.bits);
        target[1] = Expand((word & layout.greenMask) >> g.shift, g.bits);
        target[2] = Expand((word & layout.redMask) >> r.shift, r.bits);
    }
}

} // namespace estampor::platform
