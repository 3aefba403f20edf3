// Encoding a 3840x2160 screen at quality 100: the program's encoder beside libjpeg-turbo used
// directly into a preallocated buffer (and into a buffer jpeg_mem_dest grows itself).
// With ESTAMPOR_BENCH_PPM=FILE it also writes the same pixels for cjpeg (see compare_cjpeg.sh).
#include "bench/support/ScreenPicture.h"
#include "export/JpegEncoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kQuality = 100;

const estampor::Bitmap24& Screen() {
    static const estampor::Bitmap24 image = estampor::bench::ScreenPicture(kWidth, kHeight);
    return image;
}

std::vector<JSAMPLE> ScreenAsRgb() {
    const estampor::Bitmap24& img = Screen();
    std::vector<JSAMPLE> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* src = img.Row(y);
        JSAMPLE* dst = rgb.data() + static_cast<std::size_t>(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            dst[3 * x + 0] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x + 0];
        }
    }
    return rgb;
}

// libjpeg-turbo used directly, with the same settings as the program, into `*out`.
unsigned long EncodeDirect(const std::vector<JSAMPLE>& rgb, unsigned char** out, unsigned long* size) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPLE*>(rgb.data()) + static_cast<std::size_t>(cinfo.next_scanline) * kWidth * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return *size;
}

void BM_Program_JpegEncoder(benchmark::State& state) {
    estampor::JpegEncoder encoder; // reused: its buffers are allocated once
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = encoder.Encode(Screen(), kQuality).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// As the save command runs it: a new encoder (and output buffer) for each save.
void BM_Program_JpegEncoderFreshEachTime(benchmark::State& state) {
    for (auto _ : state) {
        estampor::JpegEncoder encoder;
        benchmark::DoNotOptimize(encoder.Encode(Screen(), kQuality).size());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Peer_LibjpegTurboPreallocated(benchmark::State& state) {
    const std::vector<JSAMPLE> rgb = ScreenAsRgb();
    const unsigned long capacity = static_cast<unsigned long>(kWidth) * kHeight * 3 + 4096;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    std::memset(buffer, 0, capacity); // pages touched once, as a reused buffer would be
    unsigned long bytes = 0;
    for (auto _ : state) {
        unsigned char* out = buffer;
        unsigned long size = capacity;
        bytes = EncodeDirect(rgb, &out, &size);
        if (out != buffer) { // never with this capacity; keep the peer honest if it happens
            std::free(out);
            state.SkipWithError("preallocated buffer was too small");
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    std::free(buffer);
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Peer_LibjpegTurboMemDestGrowing(benchmark::State& state) {
    const std::vector<JSAMPLE> rgb = ScreenAsRgb();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        benchmark::DoNotOptimize(EncodeDirect(rgb, &out, &size));
        std::free(out);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_Program_JpegEncoder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Peer_LibjpegTurboPreallocated)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Program_JpegEncoderFreshEachTime)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Peer_LibjpegTurboMemDestGrowing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

bool WritePpm(const char* path) {
    const std::vector<JSAMPLE> rgb = ScreenAsRgb();
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok;
}

// ESTAMPOR_BENCH_PPM=FILE writes the benchmarked pixels there first, for cjpeg.
const bool kPpmWritten = [] {
    const char* path = std::getenv("ESTAMPOR_BENCH_PPM");
    if (path != nullptr && !WritePpm(path)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        std::exit(1);
    }
    return path != nullptr;
}();

} // namespace

BENCHMARK_MAIN();
