#!/usr/bin/env bash
# How long the window leaves a request unanswered under the loads that used to freeze it:
# clipboard readers of every image type, grabs asked for in quick succession, and a burst of
# idle connections to the request channel. One command:
#
#   bash bench/hardening/bench.sh [program, default build-release/app/estampor] [size, default 3840x2160]
#
# It runs inside its own Xvfb, openbox and trayer (tests/support/xsession.sh). The window's
# answer time is measured as in bench/latency: latency_probe asks the clipboard's owner (the
# program's GUI thread) for TARGETS every 4 ms and times each answer; the longest answer is how
# long the window stayed frozen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build-release/app/estampor}
size=${2:-3840x2160}
. "$here/common.sh"
build_probe "$root"
"$root/tests/support/xsession.sh" --size "$size" -- bash "$here/run_one.sh" "$program" "$probe" "$size"
