#!/usr/bin/env bash
# Runs a command inside a private X session: Xvfb on a free display, openbox as the window
# manager and trayer as the notification area. Everything started here is stopped by pid.
#
#   xsession.sh [--size WxH] [--screens N] [--monitors LIST] [--wm openbox|i3] [--no-wm] [--no-tray]
#               -- command [args...]
#
# --wm i3: i3, a tiling window manager, with its default keys and borders and no bar.
# --monitors "name:WxH+X+Y ..." cuts the one Xvfb screen into RandR monitors (what Qt and the
# window manager see as screens); a name starting with '*' is the primary monitor.
#
# The command sees DISPLAY, and ESTAMPOR_TEST_XVFB_PID / _WM_PID / _TRAY_PID.
set -u

size=1024x768
screens=1
monitors=
wm=openbox
tray=1
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --screens) screens=$2; shift 2 ;;
    --monitors) monitors=$2; shift 2 ;;
    --wm) wm=$2; shift 2 ;;
    --no-wm) wm=none; shift ;;
    --no-tray) tray=0; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "xsession.sh: no command" >&2; exit 2; }

workdir=$(mktemp -d "${TMPDIR:-/tmp}/estampor-x.XXXXXX")
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -displayfd lets the server pick a free display number and tell us which.
exec 3>"$workdir/display"
# -noreset: without a window manager or tray, every last client leaving would reset the
# server (losing the root picture, refusing connections for a moment).
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension MIT-SHM -noreset \
  -ac >"$workdir/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$workdir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$workdir/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
# -nolisten unix leaves the abstract socket; fall back to the normal listener if needed.
if ! [ -s "$workdir/display" ]; then
  echo "xsession.sh: Xvfb did not report its display" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$workdir/display")"
export ESTAMPOR_TEST_XVFB_PID=$xvfb

for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

# Before the window manager starts, so that it reads the final layout. The screen's one output
# goes to the first monitor, which replaces the monitor RandR made for it.
output=screen
for m in $monitors; do
  name=${m%%:*} geometry=${m#*:}
  w=${geometry%%x*} rest=${geometry#*x}
  h=${rest%%+*} position=${rest#*+}
  xrandr --setmonitor "$name" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$position" "$output" >/dev/null ||
    { echo "xsession.sh: cannot set monitor $m" >&2; exit 1; }
  output=none
done

if [ "$wm" != none ]; then
  case "$wm" in
    openbox)
      mkdir -p "$workdir/home/.config/openbox"
      HOME="$workdir/home" openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
      ;;
    i3)
      # Its own configuration, so that no first-start wizard runs, marked as of the current
      # format (else i3 converts it and adds a bar with a tray); the IPC socket in the
      # session's folder (i3-msg finds it through the root window).
      printf '%s\n' '# i3 config file (v4)' 'font pango:monospace 8' 'focus_follows_mouse no' \
        "ipc-socket $workdir/i3-ipc.sock" >"$workdir/i3.conf"
      HOME="$workdir" i3 -c "$workdir/i3.conf" >"$workdir/i3.log" 2>&1 &
      ;;
    *) echo "xsession.sh: unknown window manager $wm" >&2; exit 2 ;;
  esac
  pids+=("$!")
  export ESTAMPOR_TEST_WM_PID=$!
  # The program reads the manager's name when it first shows its window: it must be there.
  for _ in $(seq 1 400); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$ESTAMPOR_TEST_WM_PID" 2>/dev/null || { cat "$workdir/$wm.log" >&2; exit 1; }
    sleep 0.05
  done
fi

if [ "$tray" = 1 ]; then
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
    --SetDockType true --transparent false --tint 0x808080 >"$workdir/trayer.log" 2>&1 &
  pids+=("$!")
  export ESTAMPOR_TEST_TRAY_PID=$!
  for _ in $(seq 1 100); do
    xdotool search --classname trayer >/dev/null 2>&1 && break
    sleep 0.05
  done
fi

export QT_QPA_PLATFORM=xcb
# An X11 session, also when the tests are started from a Wayland desktop.
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11
export ESTAMPOR_TEST_WORKDIR=$workdir
"$@"
status=$?
exit $status
