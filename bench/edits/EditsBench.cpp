// The in-place edits touch every byte once; a copy of the same bytes is the yardstick.
#include "image/ImageEdits.h"
#include "image/ImageStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// 50 edits of a 4K grab with the undo history on: what the history holds afterwards and at
// most along the way, against its budget. The edits cycle through the grey (a copy kept), the
// negative (kept as itself, no copy) and a crop of a few pixels (the old picture kept).
void BM_HistoryAfter50Edits(benchmark::State& state) {
    const estampor::Bitmap24 grab = Picture();
    std::size_t held = 0;
    std::size_t peak = 0;
    std::size_t steps = 0;
    for (auto _ : state) {
        estampor::ImageStore store;
        store.Replace(std::make_shared<estampor::Bitmap24>(grab),
                      estampor::ReferenceSize::OfDesktop(kWidth, kHeight));
        peak = 0;
        for (int edit = 0; edit < 50; ++edit) {
            estampor::Bitmap24& picture = *store.CapturedImage();
            switch (edit % 3) {
            case 0:
                store.WillEditInPlace(estampor::MakeGrey, false);
                estampor::MakeGrey(picture);
                break;
            case 1:
                store.WillEditInPlace(estampor::Negate, true);
                estampor::Negate(picture);
                break;
            default:
                store.Replace(std::make_shared<estampor::Bitmap24>(
                    estampor::CropCopy(picture, {2, 2, picture.Width() - 2, picture.Height() - 2})));
                break;
            }
            peak = std::max(peak, store.HistoryBytes());
        }
        held = store.HistoryBytes();
        steps = store.HistorySteps();
        benchmark::DoNotOptimize(store.CapturedImage()->Data());
    }
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["held_MiB"] = static_cast<double>(held) / kMiB;
    state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
    state.counters["budget_MiB"] = static_cast<double>(estampor::ImageStore::kHistoryBudget) / kMiB;
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["picture_MiB"] = static_cast<double>(grab.SizeBytes()) / kMiB;
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Negate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryAfter50Edits)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
