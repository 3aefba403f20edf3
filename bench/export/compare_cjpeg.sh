#!/usr/bin/env bash
# One run, three encoders of the same 3840x2160 pixels at quality 100: the program's encoder,
# libjpeg-turbo in-process (Google Benchmark), and the cjpeg command (best of N runs, which
# includes reading the PPM and writing the file).
#   bench/export/compare_cjpeg.sh [build folder, Release]   (default: build-bench)
set -euo pipefail
build=${1:-build-bench}
bench="$build/bench/export/export_bench"
[ -x "$bench" ] || { echo "build $bench first (cmake -DCMAKE_BUILD_TYPE=Release)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ESTAMPOR_BENCH_PPM="$work/screen.ppm" "$bench" --benchmark_filter='BM_Program_JpegEncoder/|BM_Peer_LibjpegTurboPreallocated' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true

runs=${CJPEG_RUNS:-10}
best=""
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  cjpeg -dct float -quality 100 -baseline -outfile "$work/cjpeg.jpg" "$work/screen.ppm"
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
printf 'cjpeg -dct float -quality 100 -baseline (file to file, best of %d): %d.%03d ms, %d bytes\n' \
  "$runs" $((best / 1000)) $((best % 1000)) "$(stat -c %s "$work/cjpeg.jpg")"
