#!/usr/bin/env bash
# Makes the README's and the AppStream metadata's picture of the window: Estampor on a private
# X server (tests/support/xsession.sh), a grab of a small desktop through a right press on its
# tray icon, then the window alone, written as a small PNG.
#   packaging/screenshot.sh BUILD_DIR OUTPUT.png [SCALE]
# With SCALE (QT_SCALE_FACTOR, e.g. 2) the screen grows with it, so the window looks the same.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
output=$(realpath -m "$2")
scale=${3:-1}
width=$(awk -v s="$scale" 'BEGIN { printf "%d", 1024 * s }')
height=$(awk -v s="$scale" 'BEGIN { printf "%d", 768 * s }')

if [ -z "${INSIDE_XSESSION:-}" ]; then
  INSIDE_XSESSION=1 exec "$here/../tests/support/xsession.sh" --size "${width}x${height}" -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

title='Estampor par Valmontin (V3.8 Multi-écrans)'
# Something to grab: a coloured desktop with two small programs on it.
xsetroot -solid '#3a6ea5'
xlogo -geometry 220x220+120+120 >/dev/null 2>&1 & pids+=("$!")
xclock -geometry 200x200+560+200 -update 1 >/dev/null 2>&1 & pids+=("$!")

export QT_SCALE_FACTOR=$scale XDG_CONFIG_HOME=$work XDG_RUNTIME_DIR=$work
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
unset DBUS_SESSION_BUS_ADDRESS
"$build/app/estampor" >"$work/estampor.log" 2>&1 & pids+=("$!")

wait_for() { for _ in $(seq 1 300); do eval "$1" && return 0; sleep 0.1; done; echo "timed out: $1" >&2; exit 1; }
visible() { xdotool search --onlyvisible --name "^${title//(/\\(}" 2>/dev/null | head -n1; }
wait_for '[ -n "$(visible)" ]'   # start-up show
wait_for '[ -z "$(visible)" ]'   # resident in the tray
# The tray icon: the program's small window embedded in the tray host.
icon=$(xdotool search --class estampor | while read -r w; do
  [ "$(xwininfo -id "$w" | awk '/Width:/ { print $2 }')" -le 48 ] && echo "$w"; done | head -n1)
[ -n "$icon" ] || { echo "no tray icon" >&2; exit 1; }
xdotool mousemove --window "$icon" 4 4 click 3
wait_for '[ -n "$(visible)" ]'
window=$(visible)
xdotool mousemove 0 0
sleep 1.5   # let the preview paint
xwd -silent -id "$window" >"$work/window.xwd"
convert "xwd:$work/window.xwd" -strip -define png:compression-level=9 "$output"
echo "wrote $output ($(identify -format '%wx%h' "$output"))"
