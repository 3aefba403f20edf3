/*
 * Computes the expected bytes for the resampling tests, in long double with a rounding to float at
 * fixed points. Stretch builds one weight list per output column and fills a work bitmap of the
 * new width and old height, then does the same for the rows from that bitmap. Lists turns a filter
 * function into those weights, and ToByte ends each channel sum. Where a value is rounded to float
 * is part of the result, so terms must not be reordered or merged.
 */
#include "ReferenceStretch.h"

#include <algorithm>
#include <cmath>

namespace estampor::reference {

namespace {
using ext = long double;
float Single(ext v) {
    return static_cast<float>(v);
}
const ext kPi = 3.141592653589793238462643383279502884L;

float Sinc(float u) {
    if (u == 0) {
        return 1;
    }
    // The sine and the divisor both use the float nearest pi * u, not pi * u itself, which is why
    // the result at a whole u such as 1 is tiny but not 0.
    float v = Single(kPi * u);
    return Single(sinl(v) / v);
}
} // namespace

float Box(float x) {
    if (x > -0.5f && x <= 0.5f) {
        return 1;
    }
    return 0;
}

float Triangle(float x) {
    ext t = fabsl(x);
    if (t < 1) {
        return Single(1 - t);
    }
    return 0;
}

float Hermite(float x) {
    ext t = fabsl(x);
    if (t < 1) {
        ext t2 = t * t;
        return Single((2 * t - 3) * t2 + 1);
    }
    return 0;
}

float Bell(float x) {
    ext t = fabsl(x);
    if (t < 0.5L) {
        return Single(0.75L - t * t);
    }
    if (t < 1.5L) {
        float u = Single(t - 1.5L);
        ext uu = (ext)u * u;
        return Single(0.5L * uu);
    }
    return 0;
}

float BSpline(float x) {
    ext t = fabsl(x);
    if (t < 1) {
        float q = Single(t * t);
        return Single(0.5L * q * t - q + 2.0L / 3.0L);
    }
    if (t < 2) {
        float u = Single(2 - t);
        return Single((ext)u * u * (1.0L / 6.0L) * u);
    }
    return 0;
}

float Lanczos3(float x) {
    ext t = fabsl(x);
    if (t < 3) {
        float first = Sinc(Single(t));
        float a = Single(t / 3);
        float second = Sinc(a);
        return Single((ext)first * second);
    }
    return 0;
}

float Mitchell(float x) {
    ext t = fabsl(x);
    float q = Single(t * t);
    if (t < 1) {
        float n = Single((t * q) * 7 + (-12) * (ext)q + 16.0L / 3.0L);
        return Single((ext)n / 6);
    }
    if (t < 2) {
        float n = Single((t * q) * (-7.0L / 3.0L) + 12 * (ext)q + (-20) * t + 32.0L / 3.0L);
        return Single((ext)n / 6);
    }
    return 0;
}

const Filter kFilters[7] = {{Box, 0.5f},     {Triangle, 1.0f}, {Hermite, 1.0f}, {Bell, 1.5f},
                            {BSpline, 2.0f}, {Lanczos3, 3.0f}, {Mitchell, 2.0f}};

namespace {
// Below 0 the edge pixel is not repeated, above the end it is: with n = 5, -1 gives 1 but 5 gives
// 10 - 1 - 5 = 4. It reflects only once; -7 becomes 7 and is then clamped to 4.
std::int32_t Mirror(long long j, std::int32_t n) {
    long long k = j;
    if (j < 0) {
        k = -j;
    } else if (j >= n) {
        k = 2LL * n - 1 - j;
    }
    if (k < 0) {
        k = 0;
    }
    if (k > n - 1) {
        k = n - 1;
    }
    return static_cast<std::int32_t>(k);
}
} // namespace

std::vector<std::vector<std::pair<std::int32_t, float>>> Lists(std::int32_t dst, std::int32_t src, Weight f,
                                                               float support) {
    // The scale maps the first pixel to the first and the last to the last: 8 to 4 gives 3/7, and
    // output 3 lands on 3 / (3/7) = 7. A dst of 1 with a larger src would make s 0, so callers
    // must not ask for it.
    float s;
    if (src == 1) {
        s = Single((ext)dst / src);
    } else {
        s = Single((ext)(dst - 1) / (src - 1));
    }
    std::vector<std::vector<std::pair<std::int32_t, float>>> lists(dst);
    for (std::int32_t i = 0; i < dst; ++i) {
        float m = Single((ext)i / s);
        // When shrinking, the filter is widened by p = 1 / s and its weights divided by p. For 8
        // to 4 with Box, output 0 reaches about 1.17 pixels each way and keeps j = -1, 0 and 1 at
        // 3/7 each.
        if (s < 1) {
            float w = Single((ext)support / s);
            float p = Single(1 / (ext)s);
            for (long long j = (long long)floorl(m - (ext)w); j <= (long long)ceill(m + (ext)w); ++j) {
                float a = Single((m - (ext)j) / p);
                float weight = Single((ext)f(a) / p);
                // Entries that mirror to the same index stay separate and in order of j, since the
                // sum is rounded after every addition.
                if (weight != 0) {
                    lists[i].push_back({Mirror(j, src), weight});
                }
            }
        } else {
            for (long long j = (long long)floorl(m - (ext)support); j <= (long long)ceill(m + (ext)support);
                 ++j) {
                float weight = f(Single(m - (ext)j));
                if (weight != 0) {
                    lists[i].push_back({Mirror(j, src), weight});
                }
            }
        }
    }
    return lists;
}

float Sum(const std::vector<std::uint8_t>& bytes, const std::vector<float>& weights) {
    float sum = 0;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        sum = Single(sum + (ext)bytes[k] * (ext)weights[k]);
    }
    return sum;
}

std::uint8_t ToByte(float sum) {
    if (sum > 255) {
        return 255;
    }
    if (sum >= 0) {
        float below = std::floor(sum);
        float fraction = sum - below;
        float r = below;
        // Halves go to the even neighbour: 2.5 stays at 2, 3.5 becomes 4. Since sum is at most 255
        // here, r never exceeds 255.
        if (fraction > 0.5f || (fraction == 0.5f && std::fmod(below, 2.0f) != 0)) {
            r = below + 1;
        }
        return static_cast<std::uint8_t>(r);
    }
    return 0;
}

Bitmap24 Stretch(const Bitmap24& source, std::int32_t dw, std::int32_t dh, Weight f, float support) {
    const std::int32_t sw = source.Width();
    const std::int32_t sh = source.Height();
    Bitmap24 work(dw, sh);
    auto horizontal = Lists(dw, sw, f, support);
    for (std::int32_t y = 0; y < sh; ++y) {
        for (std::int32_t i = 0; i < dw; ++i) {
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (auto [j, weight] : horizontal[i]) {
                    sum = Single(sum + (ext)source.Row(y)[3 * j + c] * (ext)weight);
                }
                // The first pass is cut to 0..255 here, so overshoot is lost before the second
                // pass sees it.
                work.Row(y)[3 * i + c] = ToByte(sum);
            }
        }
    }
    auto vertical = Lists(dh, sh, f, support);
    Bitmap24 destination(dw, dh);
    for (std::int32_t x = 0; x < dw; ++x) {
        for (std::int32_t r = 0; r < dh; ++r) {
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (auto [j, weight] : vertical[r]) {
                    sum = Single(sum + (ext)work.Row(j)[3 * x + c] * (ext)weight);
                }
                destination.Row(r)[3 * x + c] = ToByte(sum);
            }
        }
    }
    return destination;
}

} // namespace estampor::reference
