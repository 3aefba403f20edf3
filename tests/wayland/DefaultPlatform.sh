#!/usr/bin/env bash
# Run inside wsession.sh: started without QT_QPA_PLATFORM on the Wayland desktop, the program
# puts its window through Xwayland (sway reports it as an xwayland window).
#   DefaultPlatform.sh ESTAMPOR_BINARY
set -u
unset QT_QPA_PLATFORM
"$1" >"$ESTAMPOR_TEST_WORKDIR/estampor.log" 2>&1 &
program=$!
trap 'kill "$program" 2>/dev/null; wait "$program" 2>/dev/null' EXIT
shell=
for _ in $(seq 1 200); do
  shell=$(swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("pid") == int(sys.argv[1]):
        print(node.get("shell", ""))
        return True
    return any(walk(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))
walk(json.load(sys.stdin))' "$program")
  [ -n "$shell" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if [ "$shell" != xwayland ]; then
  echo "the program's window: '${shell:-none}', expected xwayland" >&2
  cat "$ESTAMPOR_TEST_WORKDIR/estampor.log" >&2
  exit 1
fi
echo "the program's window runs through Xwayland"
