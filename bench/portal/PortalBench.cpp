// One whole grab through the screenshot portal (call, answer, PNG read into a Bitmap24, file
// removed) against grim writing the same screen as PNG, the work the portal's backend runs.
#include "platform/PortalDesktopGrabber.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>

// POSIX leaves this declaration to the program; passing it on gives grim the benchmark's own
// environment.
extern char** environ;

namespace {

void BM_PortalGrab(benchmark::State& state) {
    estampor::platform::PortalDesktopGrabber grabber;
    for (auto _ : state) {
        // Empty means no answer yet. The callback writes here by reference, so the iteration must
        // wait for it before this goes out of scope.
        std::optional<estampor::platform::GrabOutcome> outcome;
        grabber.Request(QRect(), [&](estampor::platform::GrabOutcome o) { outcome = std::move(o); });
        while (!outcome) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (outcome->kind != estampor::platform::GrabOutcome::Kind::Picture) {
            state.SkipWithError(outcome->error.toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(outcome->picture.Data());
    }
}
// Wall time, because this process's CPU time would miss work done in other processes.
BENCHMARK(BM_PortalGrab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Grim(benchmark::State& state) {
    // When unset, the null ends argv after the program name, so grim runs without a file argument.
    const char* file = std::getenv("ESTAMPOR_BENCH_GRIM_FILE");
    char* argv[] = {const_cast<char*>("grim"), const_cast<char*>(file), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        // Order matters: pid is usable only after posix_spawnp returns zero, and status only after
        // waitpid returns that pid.
        if (posix_spawnp(&pid, "grim", nullptr, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("grim failed");
            break;
        }
    }
}
BENCHMARK(BM_Grim)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, since BM_PortalGrab processes its events.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
