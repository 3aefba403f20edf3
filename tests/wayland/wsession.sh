#!/usr/bin/env bash
# Runs a command inside a private headless Wayland desktop: a session bus, sway (headless,
# software rendering, Xwayland on demand), PipeWire and the freedesktop portals with the wlr
# and gtk backends. Everything started here is stopped by pid.
#
#   wsession.sh [--size WxH] [--outputs N] [--no-bar] -- command [args...]
#
# --no-bar: sway without its bar, so without a notification area (no status-notifier host),
# as many sway and i3 users run it.
# sway refuses to run as root: started as root (as CI is), the whole session and the command
# run as the unprivileged user $ESTAMPOR_WAYLAND_USER (default estampor-wl), created if missing.
# The command sees WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, and
# ESTAMPOR_TEST_WORKDIR, a folder of its own. Output n is HEADLESS-n, placed left to right,
# on a background colour of its own, or the picture $ESTAMPOR_WAYLAND_BACKGROUND when given.
set -u

here=$(cd "$(dirname "$0")" && pwd)
user=${ESTAMPOR_WAYLAND_USER:-estampor-wl}

if [ "$(id -u)" -eq 0 ] && [ "${ESTAMPOR_WAYLAND_INNER:-}" != 1 ]; then
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --create-home --shell /usr/sbin/nologin "$user" || exit 1
  fi
  # The reaper: orphans of the session (portals the bus started, Xwayland) come back to the
  # script as their subreaper, so nothing is left to the machine's init.
  # The session user runs the programs under test: they must be within its reach.
  for a in "$@"; do
    if [[ $a == /* ]] && [ -e "$a" ] && ! runuser -u "$user" -- test -r "$a"; then
      echo "wsession.sh: $a cannot be read by $user, who runs the Wayland desktop: build in a folder others can read" >&2
      exit 1
    fi
  done
  exec runuser -u "$user" -- env ESTAMPOR_WAYLAND_INNER=1 HOME="$(eval echo "~$user")" PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    ESTAMPOR_WAYLAND_BACKGROUND="${ESTAMPOR_WAYLAND_BACKGROUND:-}" bash "$0" "$@"
fi
# The session's own orphans (Xwayland, swaybg, services the bus started) must come back to
# this script, not to the machine's init, which does not reap them: become their subreaper.
if [ "${ESTAMPOR_WAYLAND_REAPER:-}" != $$ ]; then
  exec env ESTAMPOR_WAYLAND_REAPER=keep /usr/bin/python3 -c '
import ctypes, os, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER, kept across exec
os.environ["ESTAMPOR_WAYLAND_REAPER"] = str(os.getpid())
os.execvp("bash", ["bash"] + sys.argv[1:])
' "$0" "$@"
fi

[ -n "${ESTAMPOR_WAYLAND_TRACE:-}" ] && { PS4='+ $(date +%T.%N) '; set -x; }
size=1280x800
outputs=1
bar=1
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --outputs) outputs=$2; shift 2 ;;
    --no-bar) bar=0; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "wsession.sh: no command" >&2; exit 2; }

runtime=$(mktemp -d /tmp/estampor-wl-run.XXXXXX) || exit 1
chmod 0700 "$runtime"
workdir=$runtime/work
mkdir -p "$workdir"
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  # What the bus or sway started on their own (activated services, Xwayland) is ours now.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    local left=0
    for stat in /proc/[0-9]*/stat; do
      read -r pid _ state ppid _ 2>/dev/null <"$stat" || continue
      [ "$ppid" = "$$" ] || continue
      [ "$state" = Z ] || { kill "$pid" 2>/dev/null; left=1; }
    done
    [ "$left" = 0 ] && break
    sleep 0.1
  done
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$runtime
export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=$outputs
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland NO_AT_BRIDGE=1
export XDG_CONFIG_HOME=$runtime/config XDG_DATA_HOME=$runtime/data XDG_CACHE_HOME=$runtime/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export ESTAMPOR_TEST_WORKDIR=$workdir

log() { echo "wsession.sh: $*" >&2; }
fail() {
  log "$*"
  for f in "$runtime"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }; done
  exit 1
}
wait_for() { # tries condition...
  local tries=$1; shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.05; done
  return 1
}
has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# The wlr backend writes this one file; another user's copy makes every grab fail.
if [ -e /tmp/out.png ] && [ ! -O /tmp/out.png ]; then
  fail "/tmp/out.png belongs to another user: the portal's wlr backend cannot write its picture"
fi

exec 3>"$runtime/bus-address"
dbus-daemon --session --nofork --print-address=3 >"$runtime/dbus.log" 2>&1 &
pids+=("$!")
exec 3>&-
wait_for 100 test -s "$runtime/bus-address" || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$runtime/bus-address")

# Outputs side by side, each with a background colour of its own.
width=${size%x*}
colours=("#c04020" "#2050a0" "#30a040" "#a0a020")
{
  x=0
  for n in $(seq 1 "$outputs"); do
    background="${colours[$(((n - 1) % 4))]} solid_color"
    [ -n "${ESTAMPOR_WAYLAND_BACKGROUND:-}" ] && background="$ESTAMPOR_WAYLAND_BACKGROUND stretch"
    echo "output HEADLESS-$n resolution $size position $x,0 bg $background"
    x=$((x + width))
  done
  echo "xwayland enable"
  echo "default_border none"
  echo "default_floating_border none"
  echo "focus_follows_mouse no"
  # A bar with a status-notifier host, so programs find a notification area.
  [ "$bar" = 1 ] && printf 'bar {\n  mode dock\n  position bottom\n  tray_output *\n}\n'
} >"$runtime/sway.conf"
sway -c "$runtime/sway.conf" >"$runtime/sway.log" 2>&1 &
pids+=("$!")
pipewire >"$runtime/pipewire.log" 2>&1 &
pids+=("$!")

socket_name() { local s; for s in "$runtime"/wayland-*; do [ -S "$s" ] && { basename "$s"; return 0; }; done; return 1; }
wait_for 200 socket_name >/dev/null || fail "sway did not open its Wayland socket"
wait_for 200 test -S "$runtime/pipewire-0" || fail "PipeWire did not start"
export WAYLAND_DISPLAY=$(socket_name)
# Xwayland's display, as sway gives it to the programs it starts.
sway_socket() { local s; for s in "$runtime"/sway-ipc.*.sock; do [ -S "$s" ] && { echo "$s"; return 0; }; done; return 1; }
wait_for 200 sway_socket >/dev/null || fail "sway did not open its IPC socket"
export SWAYSOCK=$(sway_socket)
swaymsg exec "echo \$DISPLAY >$runtime/x-display" >/dev/null 2>&1
wait_for 100 test -s "$runtime/x-display"
x_display=$(head -n1 "$runtime/x-display" 2>/dev/null)
[ -n "$x_display" ] && export DISPLAY=$x_display
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR \
  XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME NO_AT_BRIDGE >/dev/null 2>&1

/usr/libexec/xdg-desktop-portal-wlr >"$runtime/portal-wlr.log" 2>&1 &
pids+=("$!")
/usr/libexec/xdg-desktop-portal-gtk >"$runtime/portal-gtk.log" 2>&1 &
pids+=("$!")
wait_for 200 has_owner org.freedesktop.impl.portal.desktop.wlr || fail "xdg-desktop-portal-wlr did not start"
wait_for 200 has_owner org.freedesktop.impl.portal.desktop.gtk || fail "xdg-desktop-portal-gtk did not start"
# Only now the portal itself: called earlier, the bus would start a second copy.
/usr/libexec/xdg-desktop-portal >"$runtime/portal.log" 2>&1 &
pids+=("$!")
wait_for 200 has_owner org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start"
screenshot_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null | grep -q 'org.freedesktop.portal.Screenshot'
}
wait_for 100 screenshot_ready || fail "the portal offers no Screenshot interface"

# swaybar's notification area, which the program's tray icon needs.
if [ "$bar" = 1 ]; then
  wait_for 200 has_owner org.kde.StatusNotifierWatcher || fail "swaybar offers no notification area"
fi

export ESTAMPOR_TEST_OUTPUTS=$outputs ESTAMPOR_TEST_OUTPUT_SIZE=$size
# Whether the session has a notification area (sway's bar with its tray).
export ESTAMPOR_TEST_NOTIFICATION_AREA=$bar
export ESTAMPOR_TEST_HARNESS_DIR=$here
cd "$workdir" || exit 1
"$@"
status=$?
exit $status
