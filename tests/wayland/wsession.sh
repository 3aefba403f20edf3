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

session_name=wsession.sh
. "$here/../support/session-lib.sh"

if [ "$(id -u)" -eq 0 ] && [ "${ESTAMPOR_WAYLAND_INNER:-}" != 1 ]; then
  session_run_as "$user" "the Wayland desktop" ESTAMPOR_WAYLAND_INNER=1 HOME="$(eval echo "~$user")" \
    PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" ESTAMPOR_WAYLAND_BACKGROUND="${ESTAMPOR_WAYLAND_BACKGROUND:-}" \
    -- "$0" "$@"
fi
session_become_subreaper ESTAMPOR_WAYLAND_REAPER "$0" "$@"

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

session_make_runtime estampor-wl-run
cleanup() {
  session_stop_all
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

# The wlr backend writes this one file; another user's copy makes every grab fail.
if [ -e /tmp/out.png ] && [ ! -O /tmp/out.png ]; then
  session_fail "/tmp/out.png belongs to another user: the portal's wlr backend cannot write its picture"
fi

session_start_bus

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
  echo "exec $runtime/tell-sway"
} >"$runtime/sway.conf"
printf '#!/bin/sh\necho "$WAYLAND_DISPLAY $SWAYSOCK ${DISPLAY:--}" >"%s"\n' "$runtime/sway-ready" >"$runtime/tell-sway"
chmod 755 "$runtime/tell-sway"
mkfifo "$runtime/sway-ready" || session_fail "cannot make sway's pipe"
session_spawn sway sway -c "$runtime/sway.conf"
session_spawn pipewire pipewire
# Read and write, opened after the start so that sway does not inherit it: the opening does not
# wait for a writer, and sway dying before it tells anything leaves the read's timeout.
exec {sway_ready}<>"$runtime/sway-ready"

# sway runs the configuration's commands once it is up, with its sockets and Xwayland's display
# in their environment: the one there tells them through a pipe.
if ! read -r -t 120 -u "$sway_ready" wl_socket sway_socket x_display; then
  session_fail "sway did not start"
fi
exec {sway_ready}<&-
[ -S "$runtime/$wl_socket" ] || session_fail "sway did not open its Wayland socket"
[ -S "$sway_socket" ] || session_fail "sway did not open its IPC socket"
export WAYLAND_DISPLAY=$wl_socket SWAYSOCK=$sway_socket
[ "$x_display" != - ] && export DISPLAY=$x_display
# PipeWire tells nothing when it listens.
wait_for 200 test -S "$runtime/pipewire-0" || session_fail "PipeWire did not start"
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR \
  XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME NO_AT_BRIDGE >/dev/null 2>&1

session_spawn portal-wlr /usr/libexec/xdg-desktop-portal-wlr
session_spawn portal-gtk /usr/libexec/xdg-desktop-portal-gtk
wait_for_name org.freedesktop.impl.portal.desktop.wlr 30 || session_fail "xdg-desktop-portal-wlr did not start"
wait_for_name org.freedesktop.impl.portal.desktop.gtk 30 || session_fail "xdg-desktop-portal-gtk did not start"
# Only now the portal itself: called earlier, the bus would start a second copy.
session_spawn portal /usr/libexec/xdg-desktop-portal
wait_for_name org.freedesktop.portal.Desktop 30 || session_fail "xdg-desktop-portal did not start"
screenshot_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null | grep -q 'org.freedesktop.portal.Screenshot'
}
wait_for 100 screenshot_ready || session_fail "the portal offers no Screenshot interface"

# swaybar's notification area, which the program's tray icon needs.
if [ "$bar" = 1 ]; then
  wait_for_name org.kde.StatusNotifierWatcher 30 || session_fail "swaybar offers no notification area"
fi

export ESTAMPOR_TEST_OUTPUTS=$outputs ESTAMPOR_TEST_OUTPUT_SIZE=$size
# Whether the session has a notification area (sway's bar with its tray).
export ESTAMPOR_TEST_NOTIFICATION_AREA=$bar
export ESTAMPOR_TEST_HARNESS_DIR=$here
cd "$workdir" || exit 1
"$@"
status=$?
exit $status
