#!/usr/bin/env bash
# Twenty starts of estampor at once, of each kind (plain, --capture, --show), with no copy
# running and with one: how long until every start but the resident one has ended, and how
# many copies are left (always 1). Runs on a private Xvfb + openbox + trayer.
#   bash bench/launch/bench.sh [build folder, default build-release]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-release}
if [ ! -x "$build/app/estampor" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DESTAMPOR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target estampor
fi
"$root/tests/support/xsession.sh" -- bash -c '
  program=$0
  unset DBUS_SESSION_BUS_ADDRESS
  windows() { xdotool search --name "^Estampor par Valmontin" 2>/dev/null | wc -l; }
  alive() { local n=0; for p in "$@"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done; echo $n; }
  printf "%-10s %-16s %10s %8s %8s\n" kind state "ms to end" copies windows
  for kind in plain --capture --show; do
    args=(); [ "$kind" = plain ] || args=("$kind")
    for state in none running; do
      export XDG_RUNTIME_DIR=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d)
      pids=()
      if [ "$state" = running ]; then
        "$program" & pids+=($!)
        until [ -S "$XDG_RUNTIME_DIR"/estampor-*.socket ] 2>/dev/null && [ "$(windows)" = 1 ]; do sleep 0.05; done
        sleep 5 # the start-up show
      fi
      start=$(date +%s%N)
      for i in $(seq 1 20); do "$program" "${args[@]}" >/dev/null 2>&1 & pids+=($!); done
      until [ "$(alive "${pids[@]}")" -le 1 ]; do sleep 0.01; done
      end=$(date +%s%N)
      sleep 1
      until [ "$(windows)" -ge 1 ]; do sleep 0.05; done
      printf "%-10s %-16s %10d %8d %8d\n" "$kind" "$state" $(((end - start) / 1000000)) "$(alive "${pids[@]}")" "$(windows)"
      for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
      for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
      until [ "$(windows)" = 0 ]; do sleep 0.05; done
      rm -rf "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
    done
  done' "$build/app/estampor"
