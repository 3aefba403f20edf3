#!/usr/bin/env bash
# Stretch against Pillow, libvips and ImageMagick on one 3840 x 2160 screen-like picture,
# at 75 %, 66 % and 50 %, each filter beside the peers' closest ones, everything on one thread.
#
#   bash bench/resample/bench.sh [path/to/estampor-stretch] [repetitions]
#   PERCENTS="75" bash bench/resample/bench.sh ...   (only some of the three reductions)
#
# Times are CPU milliseconds (user + system), the fastest of the repetitions: on a shared
# machine they move far less than wall time. Stretch and Pillow are timed in-process; libvips
# and ImageMagick run as commands, so their time is the command's minus the same command
# copying the picture without resizing (load and save). Ratio = Stretch / peer (below 1 is
# faster). Peak memory is the maximum resident size of one whole command, file input and
# output included.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
stretch="${1:-$root/build-release/bench/resample/estampor-stretch}"
repeat="${2:-5}"
python=/usr/bin/python3
magick=/usr/bin/convert-im6.q16
[ -x "$stretch" ] || { echo "build it first: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release --target estampor-stretch" >&2; exit 1; }

export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$python" "$here/make_screen.py" "$work/in.ppm"
vips copy "$work/in.ppm" "$work/in.v"

# Fastest CPU time (all threads) of a command, in milliseconds: perf's task clock where
# perf runs, else user + system time from /usr/bin/time (10 ms steps).
cpu_ms() {
    if perf stat -x, -e task-clock -o "$work/t" true >/dev/null 2>&1; then
        perf stat -x, -e task-clock -o "$work/t" "$@" >/dev/null 2>&1
        awk -F, '/task-clock/ { printf "%d", $1 }' "$work/t"
    else
        /usr/bin/time -o "$work/t" -f "%U %S" "$@" >/dev/null 2>&1
        awk '{ printf "%d", ($1 + $2) * 1000 }' "$work/t"
    fi
}
best_ms() {
    local best="" t
    for _ in $(seq "$repeat"); do
        t=$(cpu_ms "$@")
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

vips_base=$(best_ms vips copy "$work/in.v" "$work/out.v")
magick_base=$(best_ms "$magick" "$work/in.ppm" "$work/out.ppm")
echo "load+save baselines: vips ${vips_base} ms, ImageMagick ${magick_base} ms"

names=(Box Triangle Hermite Bell B-Spline Lanczos3 Mitchell)
pillow=(BOX BILINEAR HAMMING BICUBIC BICUBIC LANCZOS BICUBIC)
vipsk=(- linear - - cubic lanczos3 mitchell)
imf=(Box Triangle Hermite Quadratic Spline Lanczos Mitchell)

for percent in ${PERCENTS:-75 66 50}; do
    case $percent in
        75) w=2880 h=1620 scale=0.75 ;;
        66) w=2560 h=1440 scale=0.6666666666666666 ;;
        50) w=1920 h=1080 scale=0.5 ;;
    esac
    echo
    echo "== 3840x2160 -> ${w}x${h} ($percent %), CPU ms (ratio = Stretch / peer)"
    printf "%-9s %8s | %-9s %7s %6s | %-9s %7s %6s | %-9s %7s %6s\n" filter Stretch Pillow ms ratio vips ms ratio IM ms ratio
    for f in 0 1 2 3 4 5 6; do
        ours=$("$stretch" --repeat="$repeat" "$f" "$w" "$h" "$work/in.ppm" "$work/ours.ppm" 2>&1 | awk '/stretch_ms/ { printf "%.1f", $4 }')
        pil=$("$python" "$here/pillow_resize.py" "$work/in.ppm" "${pillow[$f]}" "$w" "$h" "$repeat")
        if [ "${vipsk[$f]}" != "-" ]; then
            v=$(( $(best_ms vips resize "$work/in.v" "$work/out.v" "$scale" --kernel "${vipsk[$f]}") - vips_base ))
        else
            v=0
        fi
        m=$(( $(best_ms "$magick" "$work/in.ppm" -filter "${imf[$f]}" -resize "${w}x${h}!" "$work/out.ppm") - magick_base ))
        printf "%-9s %8s | %-9s %7s %6s | %-9s %7s %6s | %-9s %7s %6s\n" "${names[$f]}" "$ours" \
            "${pillow[$f]}" "$pil" "$(ratio "$ours" "$pil")" \
            "${vipsk[$f]}" "$([ "$v" -gt 0 ] && echo "$v" || echo -)" "$(ratio "$ours" "$v")" \
            "${imf[$f]}" "$m" "$(ratio "$ours" "$m")"
    done
done

echo
echo "== peak resident memory of one whole command at 75 % (KiB; picture 3840x2160 = 24300 KiB)"
echo "Stretch Lanczos3: $(peak_kb "$stretch" 5 2880 1620 "$work/in.ppm" "$work/ours.ppm")"
echo "Stretch Box:      $(peak_kb "$stretch" 0 2880 1620 "$work/in.ppm" "$work/ours.ppm")"
echo "Pillow LANCZOS:   $(peak_kb "$python" "$here/pillow_resize.py" "$work/in.ppm" LANCZOS 2880 1620 1)"
echo "vips lanczos3:    $(peak_kb vips resize "$work/in.v" "$work/out.v" 0.75 --kernel lanczos3)"
echo "IM Lanczos:       $(peak_kb "$magick" "$work/in.ppm" -filter Lanczos -resize '2880x1620!' "$work/out.ppm")"
