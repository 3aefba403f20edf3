#!/usr/bin/env bash
# One run of bench.sh, inside its X session: run_one.sh PROGRAM PROBE SIZE
set -euo pipefail
program=$1
probe=$2
size=$3
. "$(dirname "$0")/common.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/estampor-hardening.XXXXXX")
cleanup() {
  stop_all
  rm -rf "$work"
}
trap cleanup EXIT

# A varied desktop, so that nothing compresses better for being uniform.
convert -size "$size" plasma:fractal -blur 0x2 -depth 8 "$work/root.ppm"
display -window root "$work/root.ppm" || true
rm -f "$work/root.ppm"

mkdir -p "$work/config" "$work/run"
chmod 700 "$work/run"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
# The descriptor limit of a desktop session (the container's may be far higher).
(ulimit -n 1024 && exec "$program") >"$work/estampor.log" 2>&1 &
app=$!
pids+=("$app")
sleep 6 # the start-up show

readers() { # type count
  local type=$1 count=$2
  for _ in $(seq 1 "$count"); do xclip -selection clipboard -o -t "$type" >/dev/null 2>&1 & done
  wait
}
two_grabs() {
  "$program" --capture; sleep 0.1; "$program" --capture
  sleep 1
}
many_grabs() {
  for _ in $(seq 1 20); do "$program" --capture; done
  sleep 1
}
burst() {
  python3 - "$(ls "$XDG_RUNTIME_DIR"/estampor-*.socket)" <<'PY'
import socket, sys, time
held = []
for _ in range(1050):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(2)
    try:
        s.connect(sys.argv[1])
        held.append(s)
    except OSError:
        s.close()
time.sleep(3)
PY
}

echo "== $size, $(basename "$program") =="
echo "TARGETS answer alone (wall count median p95 max ms): $(timed sleep 1)"
printf '| load | wall ms | TARGETS asked | median ms | p95 ms | longest unanswered ms |\n|---|---|---|---|---|---|\n'
row() { local label=$1; shift; printf '| %s | %s |\n' "$label" "$(timed "$@" | sed 's/ / | /g')"; }
grab
row "xclip -t image/png right after the grab" readers image/png 1
sleep 3 # the PNG is prepared meanwhile
targets=$(xclip -selection clipboard -o -t TARGETS | grep '^image/' | tr '\n' ' ')
echo "image types offered: $targets"
for type in $targets; do
  row "xclip -t $type" readers "$type" 1
done
row "8 x xclip -t image/png" readers image/png 8
grab
row "--capture; sleep 0.1; --capture" two_grabs
row "20 x --capture" many_grabs
grab
row "1050 idle connections held 3 s" burst
t0=$(now)
set +e
"$program" --capture >"$work/after-burst.txt" 2>&1
status=$?
set -e
t1=$(now)
echo "--capture right after the burst: exit $status in $(ms "$t0" "$t1") ms $(tr '\n' ' ' <"$work/after-burst.txt")"
if has_png; then echo "window still serves the clipboard: yes"; else echo "window still serves the clipboard: no"; fi
