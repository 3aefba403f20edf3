#!/usr/bin/env bash
# How long the window leaves a request unanswered, and how long a termination signal takes to
# end the program, while the print service hangs (cupsd stopped with SIGSTOP). One command, as
# root (the private scheduler runs its filters as lp):
#
#   bash bench/hardening/print.sh [program, default build-release/app/estampor]
#
# It runs inside its own Xvfb, openbox and trayer (tests/support/xsession.sh); the window's
# answer is timed as in bench/latency (latency_probe ping).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build-release/app/estampor}
. "$here/common.sh"
build_probe "$root"
"$root/tests/support/xsession.sh" --size 1920x1080 -- bash "$here/print_one.sh" "$program" "$probe"
