# What the hardening benchmarks share (sourced by bench.sh, print.sh and the runs inside their
# X sessions): the latency probe, the wait for a condition, the timing of a load while the
# probe pings the window, and the grab that waits for the picture on the clipboard.

now() { date +%s%N; }
ms() { echo "scale=1; ($2 - $1) / 1000000" | bc; }

# The probe of bench/latency, built once into the temporary folder: sets probe.
build_probe() {
  local root=$1
  probe=${TMPDIR:-/tmp}/estampor-latency-probe
  if [ ! -x "$probe" ] || [ "$root/bench/latency/latency_probe.c" -nt "$probe" ]; then
    cc -O2 -Wall -Wextra -Werror -o "$probe" "$root/bench/latency/latency_probe.c" -lXdamage -lXtst -lX11
  fi
}

# Retries a condition every `step` seconds until it holds, `tries` times at most.
#   poll_until TRIES STEP condition...
poll_until() {
  local tries=$1 step=$2
  shift 2
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep "$step"; done
  return 1
}

has_png() { xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qx image/png; }
# Takes the clipboard away from the program, asks it for a grab and waits for its picture there.
grab() {
  xclip -selection clipboard -i </dev/null >/dev/null 2>&1 || true # someone else owns it now
  "$program" --capture >/dev/null 2>&1 || true
  poll_until 600 0.05 has_png && return 0
  echo "no picture on the clipboard" >&2
  return 1
}

# Runs "$@" while the probe times the answers of the window of $app; prints
# "wall_ms count median p95 max". Uses $work for its files.
timed() {
  local t0 t1
  {
    t0=$(now)
    "$@" >/dev/null 2>&1 || true
    t1=$(now)
    ms "$t0" "$t1" >"$work/wall.ms"
    echo done
  } | "$probe" ping "$app" 300 >"$work/ping.txt"
  echo "$(cat "$work/wall.ms") $(cat "$work/ping.txt")"
}

# Every program started (their pids in `pids`), stopped in the reverse order.
pids=()
stop_all() {
  local i p
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
