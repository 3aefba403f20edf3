// The in-place edits touch every byte once; a copy of the same bytes is the yardstick.
#include "image/ImageEdits.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr std::int32_t kWidth = 3840;
constexpr std::int32_t kHeight = 2160;

estampor::Bitmap24 Picture() {
    estampor::Bitmap24 image(kWidth, kHeight);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < image.SizeBytes(); ++i) {
        state = state * 1664525u + 1013904223u;
        image.Data()[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return image;
}

void SetBytes(benchmark::State& state, const estampor::Bitmap24& image) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(image.SizeBytes()));
}

void BM_Memcpy(benchmark::State& state) {
    const estampor::Bitmap24 source = Picture();
    estampor::Bitmap24 target(kWidth, kHeight);
    for (auto _ : state) {
        std::memcpy(target.Data(), source.Data(), source.SizeBytes());
        benchmark::DoNotOptimize(target.Data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, source);
}

void BM_Negate(benchmark::State& state) {
    estampor::Bitmap24 image = Picture();
    for (auto _ : state) {
        estampor::Negate(image);
        benchmark::DoNotOptimize(image.Data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, image);
}

void BM_MakeGrey(benchmark::State& state) {
    const estampor::Bitmap24 original = Picture();
    estampor::Bitmap24 image(original);
    for (auto _ : state) {
        // Grey is idempotent, so each round starts again from colour; the refill is not timed.
        state.PauseTiming();
        std::memcpy(image.Data(), original.Data(), original.SizeBytes());
        state.ResumeTiming();
        estampor::MakeGrey(image);
        benchmark::DoNotOptimize(image.Data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, image);
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Negate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeGrey)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
