#!/usr/bin/env bash
# One run of print.sh, inside its X session: print_one.sh PROGRAM PROBE
set -euo pipefail
program=$1
probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/../support/private_cupsd.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/estampor-hung-print.XXXXXX")
cupsd=
cleanup() {
  [ -n "$cupsd" ] && kill -CONT "$cupsd" 2>/dev/null || true
  stop_all
  rm -rf "$work"
}
trap cleanup EXIT

# A private scheduler that logs every request, with one queue (its pages go nowhere).
c=$work/cups
start_private_cupsd "$c" Yes "AccessLogLevel all" || true
pids+=("$cupsd")
lpadmin -p EstampBench -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -E
lpadmin -d EstampBench

mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
app=

# Starts the program on fresh settings (printf format of the [Flag] and [Texte] sections).
start() {
  rm -rf "$work/config"; mkdir -p "$work/config"
  printf "$1" >"$work/config/estampor.ini"
  "$program" >"$work/estampor.log" 2>&1 &
  app=$!
  pids+=("$app")
}
stop() { kill -CONT "$cupsd"; kill -KILL "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }
# The main window mapped (the tray icon is a window of the program too, hence the title).
shown() { xdotool search --onlyvisible --name '^Estampor par Valmontin' >/dev/null 2>&1; }
hidden() { ! shown; }
wait_shown() { poll_until 1200 0.05 shown || { echo "no window" >&2; return 1; }; }
wait_hidden() { poll_until 1200 0.05 hidden || { echo "window not hidden" >&2; return 1; }; }
# The program reaches cupsd through a relay that, once armed, stops cupsd as soon as it has
# answered a CUPS-Get-Default request in full: the scheduler answers the program's first
# question, then hangs.
python3 "$here/cups_hang.py" "$c/relay.sock" "$c/cups.sock" "$cupsd" "$work/arm" "$work/stopped" &
pids+=("$!")
poll_until 200 0.05 test -S "$c/relay.sock" || true
export CUPS_SERVER=$c/relay.sock
stop_after_first_answer() {
  rm -f "$work/stopped"; touch "$work/arm"
  "$program" --capture >/dev/null 2>&1 || true
  poll_until 1200 0.05 test -e "$work/stopped" || true
  rm -f "$work/arm"
  if [ -e "$work/stopped" ]; then echo "cupsd stopped after its first answer" >"$work/freeze.txt"
  else echo "cupsd NOT stopped (no CUPS-Get-Default within 60 s)" >"$work/freeze.txt"; fi
}
# A grab that prints at once, cupsd stopped after its first answer, resumed after 25 s.
hung_print() {
  stop_after_first_answer
  sleep 25
  kill -CONT "$cupsd"
  sleep 2
}
echo "== $(basename "$program"), print service stopped =="

# 1. A start with a remembered printer while cupsd is stopped: time to the window.
kill -STOP "$cupsd"
t0=$(now)
start '[Flag]\r\nMemorise_imprimante=1\r\n[Texte]\r\nImprimante=EstampBench\r\n'
if wait_shown; then t1=$(now); echo "start with a remembered printer, cupsd stopped: window after $(ms "$t0" "$t1") ms"
else echo "start with a remembered printer, cupsd stopped: no window within 60 s"; fi
stop

# 2. A print while cupsd hangs after its first answer: the window's longest unanswered time.
start '[Flag]\r\nImprime_Sans_Question=1\r\nImprime_Directement=1\r\nGarde_Image=1\r\n'
wait_shown; wait_hidden
grab # a first grab and print, cupsd running: the printer object exists
sleep 2
printf '| load | wall ms | TARGETS asked | median ms | p95 ms | longest unanswered ms |\n|---|---|---|---|---|---|\n'
row=$(timed hung_print | sed 's/ / | /g')
printf '| %s | %s |\n' "print, cupsd stopped after its first answer (resumed after 25 s)" "$row"
echo "cupsd: $(cat "$work/freeze.txt")"
stop

# 3. SIGTERM while the first print of a fresh start waits for a stopped cupsd.
start '[Flag]\r\nImprime_Sans_Question=1\r\nImprime_Directement=1\r\nGarde_Image=1\r\n'
wait_shown; wait_hidden
stop_after_first_answer
echo "cupsd: $(cat "$work/freeze.txt")"
sleep 3
t0=$(now)
kill -TERM "$app"
ended=no
ended_now() { ! kill -0 "$app" 2>/dev/null; }
poll_until 1200 0.025 ended_now && ended=yes
t1=$(now)
if [ $ended = yes ]; then echo "SIGTERM during a print waiting for cupsd: ended after $(ms "$t0" "$t1") ms"
else echo "SIGTERM during a print waiting for cupsd: still running after $(ms "$t0" "$t1") ms (cupsd then resumed)"; fi
stop
