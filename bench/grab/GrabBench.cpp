// The desktop grab into a new CapturedImage (before the clipboard) beside `xwd -root -silent`
// on the same X server, in one run. Run through bench.sh, which starts a 3840 x 2160 Xvfb.

#include "image/Bitmap24.h"
#include "platform/X11ScreenReader.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace {

estampor::platform::X11ScreenReader& KeptGrabber(estampor::platform::X11ScreenReader::Transfer transfer) {
    // Kept for the whole run, as the program keeps its grabber (and its shared segment).
    static estampor::platform::X11ScreenReader automatic(nullptr);
    static estampor::platform::X11ScreenReader plain(
        nullptr, estampor::platform::X11ScreenReader::Transfer::PlainOnly);
    return transfer == estampor::platform::X11ScreenReader::Transfer::PlainOnly ? plain : automatic;
}

void GrabInto(benchmark::State& state, estampor::platform::X11ScreenReader& grabber) {
    const std::int32_t w = grabber.RootWidth();
    const std::int32_t h = grabber.RootHeight();
    {
        // The segment is made by the first grab of a run; BM_EstamporFirstGrab measures that.
        auto warm = estampor::Bitmap24::Uninitialized(w, h);
        grabber.Grab(0, 0, warm);
    }
    for (auto _ : state) {
        // A fresh image each time, as CaptureDesktop makes one per grab.
        auto image = estampor::Bitmap24::Uninitialized(w, h);
        grabber.Grab(0, 0, image);
        benchmark::DoNotOptimize(image.Data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(w) * h;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w) * h * 4);
}

// Every grab after the program's first: the shared segment is reused.
void BM_EstamporGrab(benchmark::State& state) {
    GrabInto(state, KeptGrabber(estampor::platform::X11ScreenReader::Transfer::Automatic));
}
void BM_EstamporGrabPlainXGetImage(benchmark::State& state) {
    GrabInto(state, KeptGrabber(estampor::platform::X11ScreenReader::Transfer::PlainOnly));
}
// The program's first grab: connection, shared segment and all.
void BM_EstamporFirstGrab(benchmark::State& state) {
    for (auto _ : state) {
        estampor::platform::X11ScreenReader grabber(nullptr);
        auto image = estampor::Bitmap24::Uninitialized(grabber.RootWidth(), grabber.RootHeight());
        grabber.Grab(0, 0, image);
        benchmark::DoNotOptimize(image.Data());
    }
}

void BM_Xwd(benchmark::State& state) {
    char program[] = "xwd";
    char root[] = "-root";
    char silent[] = "-silent";
    char* argv[] = {program, root, silent, nullptr};
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("xwd cannot be started");
            posix_spawn_file_actions_destroy(&actions);
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("xwd failed");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_EstamporGrab)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EstamporFirstGrab)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EstamporGrabPlainXGetImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xwd)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
