#!/usr/bin/env bash
# Grab of a 3840 x 2160 screen into a CapturedImage against `xwd -root -silent`, both on the
# same private Xvfb, in one run; prints each median and the ratio (goal: 0.1 or less).
#   bash bench/grab/bench.sh [build folder, default build-release]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-release}
if [ ! -x "$build/bench/grab/grab_bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DESTAMPOR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target grab_bench
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# A screen full of varied pixels, so that nothing is faster for being uniform.
"$root/tests/support/xsession.sh" --size 3840x2160 --no-wm --no-tray -- bash -c '
  set -e
  convert -size 3840x2160 plasma:fractal -depth 8 "$0.ppm"
  # Sets the root background and returns (with status 1 even when it did).
  display -window root "$0.ppm" || true
  rm -f "$0.ppm"
  "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json >"$0"' \
  "$out" "$build/bench/grab/grab_bench"
python3 - "$out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
# run_name carries the "/real_time" suffix of UseRealTime.
median = {b["run_name"].split("/")[0]: b["real_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
ours = median["BM_EstamporGrab"]
plain = median["BM_EstamporGrabPlainXGetImage"]
first = median["BM_EstamporFirstGrab"]
xwd = median["BM_Xwd"]
print(f"3840x2160 grab into CapturedImage (MIT-SHM): {ours:8.2f} ms")
print(f"first grab of a run (connection, segment):   {first:8.2f} ms")
print(f"3840x2160 grab into CapturedImage (XGetImage): {plain:8.2f} ms")
print(f"xwd -root -silent > /dev/null:               {xwd:8.2f} ms")
print(f"ratio estampor / xwd: {ours / xwd:.3f} (goal <= 0.1)")
PY
