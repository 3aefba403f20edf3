// Stretch of a 3840 x 2160 screen-like picture to 75 %, 66 % and 50 %, per filter and per
// implementation of the passes (the extended one is the plain baseline).

#include "resample/ResampleInternals.h"
#include "resample/resample.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using estampor::Bitmap24;
using estampor::resample_internals::Kernel;

// Flat window backgrounds, title bars, a gradient and rows of glyph-like dots: the mix of
// large uniform areas and sharp edges that a desktop grab holds.
const Bitmap24& ScreenLike() {
    // Built once, on the first call; the fixed seed and scan order give the same pixels in each
    // run.
    static const Bitmap24 image = [] {
        Bitmap24 im(3840, 2160);
        std::mt19937 random(1);
        for (std::int32_t y = 0; y < im.Height(); ++y) {
            std::uint8_t* row = im.Row(y);
            for (std::int32_t x = 0; x < im.Width(); ++x) {
                std::uint8_t b = 235, g = 235, r = 235;
                // The gradients stay within a byte: b reaches 60 + 1399 / 12 = 176 and g reaches
                // 40 + 1199 / 10 = 159.
                if (x < 1200 && y < 1400) {
                    b = static_cast<std::uint8_t>(60 + y / 12);
                    g = static_cast<std::uint8_t>(40 + x / 10);
                    r = 90;
                } else if (y % 400 < 30) {
                    b = 170, g = 90, r = 40;
                } else if ((y % 20) < 12 && (x % 9) < 5 && ((x / 9 + y / 20) % 7) != 0) {
                    const bool ink = (random() & 3) != 0;
                    b = g = r = ink ? 20 : 235;
                }
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
            }
        }
        return im;
    }();
    return image;
}

void BM_Stretch(benchmark::State& state) {
    const auto& filter = estampor::FilterTable[static_cast<std::size_t>(state.range(0))];
    const auto kernel = static_cast<Kernel>(state.range(1));
    const int percent = static_cast<int>(state.range(2));
    const Bitmap24& source = ScreenLike();
    // 66 stands for exactly two thirds: 3840 x 2160 gives 2560 x 1440, where 66 / 100 would give
    // 2534 x 1425.
    const std::int32_t w = percent == 66 ? source.Width() * 2 / 3 : source.Width() * percent / 100;
    const std::int32_t h = percent == 66 ? source.Height() * 2 / 3 : source.Height() * percent / 100;
    // Allocated once outside the timed loop; its pixels have no defined value until the first
    // stretch writes them.
    Bitmap24 destination = Bitmap24::Uninitialized(w, h);
    for (auto _ : state) {
        estampor::resample_internals::StretchWith(source, destination, filter.weight, filter.support, kernel);
        benchmark::DoNotOptimize(destination.Data());
    }
    state.SetLabel(std::string(filter.name) + " " + std::to_string(percent) + "%");
}

// The order filter, kernel, percent must match the state.range() indices in BM_Stretch and the
// ArgNames below.
void Arguments(benchmark::internal::Benchmark* b) {
    for (int kernel : {static_cast<int>(Kernel::Automatic), static_cast<int>(Kernel::Portable)}) {
        // These numbers index FilterTable without a bounds check, so the limit must not exceed its
        // size.
        for (int filter = 0; filter < 7; ++filter) {
            b->Args({filter, kernel, 75});
        }
    }
    for (int filter = 0; filter < 7; ++filter) {
        b->Args({filter, static_cast<int>(Kernel::Automatic), 66});
        b->Args({filter, static_cast<int>(Kernel::Automatic), 50});
    }
    // The baseline runs for one case only, comparable with filter 5 at 75 % under the other two
    // kernels.
    b->Args({5, static_cast<int>(Kernel::Extended), 75});
}

BENCHMARK(BM_Stretch)
    ->Apply(Arguments)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"filter", "kernel", "percent"});

} // namespace

BENCHMARK_MAIN();
