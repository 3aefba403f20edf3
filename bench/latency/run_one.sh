#!/usr/bin/env bash
# One screen of bench.sh, run inside its X session: run_one.sh PROGRAM PROBE SIZE
set -euo pipefail
. "$(dirname "$0")/../support/private_cupsd.sh"
program=$1
probe=$2
size=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/estampor-latency.XXXXXX")
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "${queue_conf:-}" ] && rm -f "$queue_conf"
  rm -rf "$work"
}
trap cleanup EXIT
now() { date +%s%N; }
ms() { echo "scale=1; ($2 - $1) / 1000000" | bc; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# A varied desktop, so that nothing is faster for being uniform.
convert -size "$size" plasma:fractal -blur 0x2 -depth 8 "$work/root.ppm"
display -window root "$work/root.ppm" || true
rm -f "$work/root.ppm"

# A private scheduler with a cups-pdf queue as the default printer.
printing=0
if [ "$(id -u)" = 0 ] && [ -x /usr/sbin/cupsd ] && [ -e /usr/lib/cups/backend/cups-pdf ]; then
  c=$work/cups
  mkdir -p "$c"/{pdf-spool,out}
  chmod 1777 "$c/pdf-spool"; chmod 777 "$c/out"
  suffix=estamporlatency$$
  queue_conf=/etc/cups/cups-pdf-$suffix.conf
  printf 'Out %s\nAnonDirName %s\nSpool %s\nLabel 2\nLog %s\nGrp lp\n' "$c/out" "$c/out" "$c/pdf-spool" "$c/log" >"$queue_conf"
  start_private_cupsd "$c" No || true
  pids+=("$cupsd")
  if lpadmin -p latency -v "cups-pdf:/$suffix" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -E 2>/dev/null &&
     lpadmin -d latency 2>/dev/null; then
    printing=1
  fi
fi

# Settings: print without a question and without keeping the picture.
mkdir -p "$work/config"
printf '[Flag]\r\nImprime_Sans_Question=1\r\nGarde_Image=0\r\n' >"$work/config/estampor.ini"

# The reference first, before the program exists.
xwd_runs=()
for _ in 1 2 3 4 5; do
  t0=$(now); xwd -root -silent >/dev/null; t1=$(now)
  xwd_runs+=("$(ms "$t0" "$t1")")
done
xwd=$(printf '%s\n' "${xwd_runs[@]}" | median)

XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work "$program" >"$work/estampor.log" 2>&1 &
app=$!
pids+=("$app")
# The start-up show lasts four seconds; wait for the window to hide again.
sleep 6
rss_idle=$("$probe" rss "$app")

presses=()
for label in 1st 2nd 3rd 4th 5th 6th; do
  presses+=("$("$probe" press "$app" "$label")")
  sleep 0.5
done
rss_hold=$("$probe" rss "$app")
cold=$("$probe" press "$app" cold --cold 2>"$work/cold.txt")
cold_note=$(cat "$work/cold.txt")
rss_hold2=$("$probe" rss "$app")

# The clipboard while the window must keep answering: the answer time of a TARGETS request
# alone, then while other readers paste the picture.
ping_idle=$(sleep 2 | "$probe" ping "$app" 1)
clip() {
  local type=$1 readers=$2
  local t0 t1
  {
    t0=$(now)
    for _ in $(seq 1 "$readers"); do
      xclip -selection clipboard -o -t "$type" >"$work/paste.$RANDOM" &
    done
    wait
    t1=$(now)
    echo "$(ms "$t0" "$t1")" >"$work/clip.ms"
    echo done
  } | "$probe" ping "$app" 120 >"$work/ping.txt"
  local bytes
  bytes=$(stat -c %s "$work"/paste.* | head -n1)
  rm -f "$work"/paste.*
  echo "$(cat "$work/clip.ms") $(cat "$work/ping.txt") $bytes"
}
clip_png=$(clip image/png 1)
clip_bmp=$(clip image/bmp 1)
clip_png4=$(clip image/png 4)

rss_print=
if [ "$printing" = 1 ]; then
  "$probe" print "$app"
  sleep 2
  rss_print=$("$probe" rss "$app")
fi

w=${size%x*}; h=${size#*x}
picture_kb=$(( ( (w * 3 + 3) / 4 * 4 * h + 1023) / 1024 ))
echo
echo "== $size (picture $((picture_kb / 1024)) MB) =="
echo "xwd -root -silent > /dev/null: median ${xwd} ms (runs: ${xwd_runs[*]})"
printf '| press | MapNotify ms | picture painted ms | painted / xwd | page faults | of which read from disk |\n|---|---|---|---|---|---|\n'
for p in "${presses[@]}" "$cold"; do
  set -- $p
  printf '| %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$(awk -v a="$3" -v b="$xwd" 'BEGIN { printf "%.3f", a / b }')" "$4" "$5"
done
echo "cold press: $cold_note"
printf '| resident size | kB | over idle, in pictures |\n|---|---|---|\n'
printf '| idle | %s | |\n' "$rss_idle"
for row in "holding (after 6 presses):$rss_hold" "holding (after the cold press):$rss_hold2" "after a print without Garde_Image:${rss_print:-n/a}"; do
  v=${row##*:}
  if [ "$v" = n/a ]; then printf '| %s | n/a | |\n' "${row%:*}"; continue; fi
  printf '| %s | %s | %s |\n' "${row%:*}" "$v" "$(awk -v a="$v" -v i="$rss_idle" -v p="$picture_kb" 'BEGIN { printf "%.2f", (a - i) / p }')"
done
echo "TARGETS answer alone (count median p95 max ms): $ping_idle"
printf '| clipboard reader | read ms | TARGETS asked meanwhile | answer median ms | p95 ms | max ms | bytes pasted |\n|---|---|---|---|---|---|---|\n'
for row in "xclip image/png:$clip_png" "xclip image/bmp:$clip_bmp" "4 x xclip image/png:$clip_png4"; do
  printf '| %s | %s |\n' "${row%%:*}" "$(echo "${row#*:}" | tr ' ' '|' | sed 's/|/ | /g')"
done
