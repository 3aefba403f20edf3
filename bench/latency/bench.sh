#!/usr/bin/env bash
# Press to picture, resident size and clipboard service of the Release program, against
# `xwd -root -silent` on the same screen in the same run. One command:
#
#   bash bench/latency/bench.sh [build folder, default build-release] [sizes, default "1920x1080 3840x2160"]
#
# For each screen size it starts its own Xvfb, openbox and trayer (tests/support/xsession.sh),
# a private CUPS scheduler with a cups-pdf queue (root only; without it the print row is
# skipped), and the program with settings that print without a question and without
# Garde_Image. latency_probe (XTest + XDamage) presses the tray icon and times the main
# window's MapNotify and the first paint showing the new picture in the preview. The cold
# press comes after the page cache is dropped and the program's file pages are paged out
# (process_madvise MADV_PAGEOUT; without swap its anonymous memory stays). The clipboard rows
# time `xclip -o` of the picture while _NET_WM_PING round trips measure the window's answer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-release}" 2>/dev/null && pwd || echo "${1:-$root/build-release}")
sizes=${2:-"1920x1080 3840x2160"}
if [ ! -x "$build/app/estampor" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DESTAMPOR_BUILD_TESTS=OFF -DESTAMPOR_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j2 --target estampor
fi
probe=$build/latency_probe
if [ ! -x "$probe" ] || [ "$here/latency_probe.c" -nt "$probe" ]; then
  cc -O2 -Wall -Wextra -Werror -o "$probe" "$here/latency_probe.c" -lXdamage -lXtst -lX11
fi

for size in $sizes; do
  "$root/tests/support/xsession.sh" --size "$size" -- bash "$here/run_one.sh" "$build/app/estampor" "$probe" "$size"
done
