#!/usr/bin/env bash
# A whole grab through the screenshot portal against grim of the same output, on the headless
# Wayland desktop of the tests, at 1280 x 800 and at 3840 x 2160, in one run; prints the medians.
#   bash bench/portal/bench.sh [build folder, default build-release]
# Run as root, the desktop runs as the tests' unprivileged user (tests/wayland/wsession.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-release}
mkdir -p "$build" && build=$(cd "$build" && pwd)
if [ ! -x "$build/bench/portal/portal_bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DESTAMPOR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target portal_bench
fi
results=$(mktemp -d /tmp/estampor-portal-bench.XXXXXX)
chmod 0777 "$results"
trap 'rm -rf "$results"' EXIT
for size in 1280x800 3840x2160; do
  # Varied pixels on the screen, so that the PNG work is not that of a flat colour.
  convert -size "$size" plasma:fractal -depth 8 "$results/background-$size.png"
  chmod 0644 "$results/background-$size.png"
  ESTAMPOR_WAYLAND_BACKGROUND="$results/background-$size.png" \
    "$root/tests/wayland/wsession.sh" --size "$size" -- bash -c '
      ESTAMPOR_BENCH_GRIM_FILE=$ESTAMPOR_TEST_WORKDIR/grim.png "$1" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=json >"$0"' \
    "$results/$size.json" "$build/bench/portal/portal_bench"
done
python3 - "$results" <<'PY'
import json, os, sys
for size in ("1280x800", "3840x2160"):
    data = json.load(open(os.path.join(sys.argv[1], size + ".json")))
    median = {b["run_name"].split("/")[0]: b["real_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
    portal, grim = median["BM_PortalGrab"], median["BM_Grim"]
    print(f"{size:>9}: portal grab into CapturedImage {portal:8.1f} ms   grim to PNG {grim:8.1f} ms   ratio {portal / grim:.2f}")
PY
