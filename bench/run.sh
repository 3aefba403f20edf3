#!/usr/bin/env bash
# Makes the Release build that the benchmarks need (build-release: optimised, no sanitizers, no
# tests) and runs them, each beside its peer tools in the same run.
#   bash bench/run.sh                  every group
#   bash bench/run.sh resample print   some of: edits export grab latency launch portal preview
#                                      print resample
#   BUILD=folder JOBS=n bash bench/run.sh ...
# The peers and Google Benchmark come from bash packaging/install-deps.sh --tests; the grab,
# latency and launch groups start their own X servers, the portal group the headless Wayland
# desktop of the tests (as root), and the latency group a CUPS scheduler when run as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-release}
jobs=${JOBS:-$(nproc)}
all=(edits export grab latency launch portal preview print resample)
groups=("$@")
[ "${#groups[@]}" -gt 0 ] || groups=("${all[@]}")

targets=()
for g in "${groups[@]}"; do
  case "$g" in
    edits) targets+=(edits_bench) ;;
    export) targets+=(export_bench) ;;
    grab) targets+=(grab_bench) ;;
    latency | launch) targets+=(estampor) ;;
    portal) targets+=(portal_bench) ;;
    preview) targets+=(preview_bench) ;;
    print) targets+=(print_bench) ;;
    resample) targets+=(estampor-stretch resample_bench) ;;
    *) echo "unknown group '$g' (one of: ${all[*]})" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DESTAMPOR_SANITIZE=OFF \
  -DESTAMPOR_BUILD_TESTS=OFF -DESTAMPOR_BUILD_BENCH=ON >/dev/null
grep -q '^benchmark_DIR:PATH=.*-NOTFOUND' "$build/CMakeCache.txt" &&
  { echo "Google Benchmark not found (bash packaging/install-deps.sh --tests)" >&2; exit 2; }
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for g in "${groups[@]}"; do
  echo "== $g"
  case "$g" in
    edits) "$build/bench/edits/edits_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true ;;
    export) bash "$root/bench/export/compare_cjpeg.sh" "$build" ;;
    grab) bash "$root/bench/grab/bench.sh" "$build" ;;
    latency) bash "$root/bench/latency/bench.sh" "$build" ;;
    launch) bash "$root/bench/launch/bench.sh" "$build" ;;
    portal) bash "$root/bench/portal/bench.sh" "$build" ;;
    preview) bash "$root/bench/preview/bench.sh" "$build" ;;
    print) "$build/bench/print/print_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true ;;
    resample)
      "$build/bench/resample/resample_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
      bash "$root/bench/resample/bench.sh" "$build/bench/resample/estampor-stretch"
      ;;
  esac
done
