#!/usr/bin/env bash
# The preview's paint of a 4K grab beside Qt's own scaling and Pillow's, in one run.
#   bash bench/preview/bench.sh [build folder, default build-release]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-release}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen "$build/bench/preview/preview_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>&1 | grep -E "median|Benchmark"
# Debian's Pillow belongs to the system interpreter.
/usr/bin/python3 "$here/pillow_preview.py"
