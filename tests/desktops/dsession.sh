#!/usr/bin/env bash
# Runs a command inside a private headless desktop of those most people run, with its own
# screenshot portal: GNOME Shell (mutter, Xwayland, the gnome portal backend) or KDE's KWin
# (Xwayland, the kde portal backend). Everything started here is stopped by pid.
#
#   dsession.sh gnome|kde [--size WxH] -- command [args...]
#
# Both compositors refuse root: started as root (as CI is), the session and the command run as
# the unprivileged user $ESTAMPOR_DESKTOP_USER (default estampor-desk), created if missing.
# The command sees WAYLAND_DISPLAY, DISPLAY (Xwayland) and XAUTHORITY, DBUS_SESSION_BUS_ADDRESS,
# XDG_RUNTIME_DIR, XDG_CURRENT_DESKTOP, ESTAMPOR_TEST_DESKTOP (gnome or kde),
# ESTAMPOR_TEST_WORKDIR (a folder of its own), ESTAMPOR_TEST_PICTURES (the session's Pictures
# folder, where the portal backends write) and ESTAMPOR_TEST_OUTPUT_SIZE.
# On GNOME the screenshot permission is stored as "yes" before the command runs, as after a
# person allowed it once; ESTAMPOR_DESKTOP_GRANT=no stores a refusal, =none nothing.
set -u

here=$(cd "$(dirname "$0")" && pwd)
user=${ESTAMPOR_DESKTOP_USER:-estampor-desk}

session_name=dsession.sh
. "$here/../support/session-lib.sh"

if [ "$(id -u)" -eq 0 ] && [ "${ESTAMPOR_DESKTOP_INNER:-}" != 1 ]; then
  session_run_as "$user" "the desktop" -i ESTAMPOR_DESKTOP_INNER=1 HOME="$(eval echo "~$user")" USER="$user" \
    LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
    ESTAMPOR_DESKTOP_GRANT="${ESTAMPOR_DESKTOP_GRANT:-}" ESTAMPOR_DESKTOP_KEEP="${ESTAMPOR_DESKTOP_KEEP:-}" \
    -- "$0" "$@"
fi
session_become_subreaper ESTAMPOR_DESKTOP_REAPER "$0" "$@"

desktop=${1:-}
shift
case "$desktop" in
  gnome | kde) ;;
  *) echo "dsession.sh: the first argument is gnome or kde" >&2; exit 2 ;;
esac
size=1280x800
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "dsession.sh: no command" >&2; exit 2; }

started=$(date +%s%N)
session_name="dsession.sh $desktop"
elapsed() { echo "[$((($(date +%s%N) - started) / 1000000)) ms]"; }
log() { session_log "$(elapsed): $*"; }
fail() { session_fail "$(elapsed): $*"; }

session_make_runtime "estampor-$desktop"
pictures=$runtime/pictures
mkdir -p "$pictures"
cleanup() {
  session_stop_all
  # A compositor that dies hard leaves its Xwayland displays' lock files and sockets behind.
  local lock
  for lock in /tmp/.X*-lock; do
    [ -O "$lock" ] || continue
    kill -0 "$(tr -d ' ' <"$lock")" 2>/dev/null && continue
    local n=${lock#/tmp/.X}
    rm -f "$lock" "/tmp/.X11-unix/X${n%-lock}"
  done
  [ -n "${ESTAMPOR_DESKTOP_KEEP:-}" ] || rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
export XDG_RUNTIME_DIR=$runtime NO_AT_BRIDGE=1 XDG_SESSION_TYPE=wayland
export XDG_CONFIG_HOME=$runtime/config XDG_DATA_HOME=$runtime/data XDG_CACHE_HOME=$runtime/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
# Both portal backends have their compositor save into the Pictures folder; the kde one
# answers "cancelled" when there is none.
echo "XDG_PICTURES_DIR=\"$pictures\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"

session_start_bus

start_gnome() {
  export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
  # gnome-shell asks logind and others on the system bus and dies where the machine has
  # systemd's seats but no system bus: an empty one of its own.
  session_start_daemon system-bus DBUS_SYSTEM_BUS_ADDRESS --session --address="unix:path=$runtime/system-bus"
  export DBUS_SYSTEM_BUS_ADDRESS

  # Settings read by the shell at start (dconf, which the bus starts, keeps them in the runtime
  # folder): a plain background colour, no banners, no animations, no lock.
  mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
  cp -r "$here/no-overview@estampor.test" "$XDG_DATA_HOME/gnome-shell/extensions/"
  local setting
  while read -r -a setting; do
    gsettings set "${setting[@]}" || fail "gsettings set ${setting[*]}"
  done <<'EOF'
org.gnome.desktop.background picture-options none
org.gnome.desktop.background color-shading-type solid
org.gnome.desktop.background primary-color #c04020
org.gnome.desktop.notifications show-banners false
org.gnome.desktop.interface enable-animations false
org.gnome.desktop.session idle-delay 0
org.gnome.desktop.screensaver lock-enabled false
org.gnome.shell enabled-extensions ['no-overview@estampor.test']
EOF
  local grant=${ESTAMPOR_DESKTOP_GRANT:-yes}
  if [ "$grant" != none ]; then
    gdbus call --session -d org.freedesktop.impl.portal.PermissionStore -o /org/freedesktop/impl/portal/PermissionStore \
      -m org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' "['$grant']" \
      >/dev/null || fail "could not store the screenshot permission"
  fi

  session_spawn shell gnome-shell --headless --wayland --virtual-monitor "$size"
  # The shell tells it is up only in its log.
  shell_started() { grep -q 'GNOME Shell started at' "$runtime/shell.log" 2>/dev/null; }
  wait_for 1200 shell_started || fail "gnome-shell did not start"
  overview_hidden() {
    gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell -m org.freedesktop.DBus.Properties.Get \
      org.gnome.Shell OverviewActive 2>/dev/null | grep -q false
  }
  wait_for 400 overview_hidden || fail "the overview stayed on the screen"
  export WAYLAND_DISPLAY=$(socket_name)
  [ -n "$WAYLAND_DISPLAY" ] || fail "gnome-shell opened no Wayland socket"
  local x
  x=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$runtime/shell.log" | head -n1)
  [ -n "$x" ] || fail "gnome-shell started no Xwayland"
  export DISPLAY=$x
  # Xwayland lets in only the clients holding mutter's cookie.
  local auth
  for auth in "$runtime"/.mutter-Xwaylandauth.*; do [ -f "$auth" ] && export XAUTHORITY=$auth; done
  dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME NO_AT_BRIDGE DBUS_SYSTEM_BUS_ADDRESS >/dev/null 2>&1

  session_spawn portal-gnome /usr/libexec/xdg-desktop-portal-gnome
  session_spawn portal-gtk /usr/libexec/xdg-desktop-portal-gtk
  wait_for_name org.freedesktop.impl.portal.desktop.gnome 60 || fail "xdg-desktop-portal-gnome did not start"
  wait_for_name org.freedesktop.impl.portal.desktop.gtk 60 || fail "xdg-desktop-portal-gtk did not start"
}

start_kde() {
  export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
  # kwin_wayland carries a file capability; where that capability is outside the bounding set
  # (containers) the kernel refuses to run it, and a plain copy runs.
  local kwin=/usr/bin/kwin_wayland
  if ! "$kwin" --version >/dev/null 2>&1; then
    cp /usr/bin/kwin_wayland "$runtime/kwin_wayland" || fail "cannot copy kwin_wayland"
    kwin=$runtime/kwin_wayland
  fi
  # kwin runs its argument once Xwayland is up, with its sockets in the environment: that tells
  # them, through a pipe.
  printf '#!/bin/sh\necho "$DISPLAY $WAYLAND_DISPLAY" >"%s"\n' "$runtime/kwin-ready" >"$runtime/tell-display"
  chmod 755 "$runtime/tell-display"
  mkfifo "$runtime/kwin-ready" || fail "cannot make kwin's pipe"
  # The tests compare the portal's picture with KWin's own screenshot, which KWin otherwise
  # grants only to programs with an installed desktop entry that asks for it.
  KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 session_spawn kwin "$kwin" --virtual --width "${size%x*}" \
    --height "${size#*x}" --xwayland --no-lockscreen "$runtime/tell-display"
  # Read and write, opened after the start so that kwin does not inherit it: the opening does
  # not wait for a writer, and kwin dying before it tells anything leaves the read's timeout.
  local ready wl x
  exec {ready}<>"$runtime/kwin-ready"
  read -r -t 120 -u "$ready" x wl || fail "kwin started no Xwayland"
  exec {ready}<&-
  [ -n "$wl" ] || wl=$(socket_name)
  [ -S "$runtime/$wl" ] || fail "kwin opened no Wayland socket"
  export WAYLAND_DISPLAY=$wl DISPLAY=$x
  wait_for_name org.kde.KWin 60 || fail "kwin did not take its bus name"
  screenshot_effect() {
    gdbus introspect --session -d org.kde.KWin -o /Screenshot 2>/dev/null | grep -q 'interface org.kde.kwin.Screenshot '
  }
  # Loaded after the bus name, and announced nowhere.
  wait_for 400 screenshot_effect || fail "kwin has no screenshot effect (no OpenGL compositing?)"
  dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR \
    XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME NO_AT_BRIDGE KDE_FULL_SESSION KDE_SESSION_VERSION >/dev/null 2>&1

  QT_QPA_PLATFORM=wayland session_spawn portal-kde /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
  wait_for_name org.freedesktop.impl.portal.desktop.kde 60 || fail "xdg-desktop-portal-kde did not start"
}

"start_$desktop"
log "desktop up (WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY)"
# Only now the portal itself: called earlier, the bus would start a second copy.
session_spawn portal /usr/libexec/xdg-desktop-portal
wait_for_name org.freedesktop.portal.Desktop 60 || fail "xdg-desktop-portal did not start"
screenshot_ready() {
  gdbus introspect --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop 2>/dev/null \
    | grep -q 'interface org.freedesktop.portal.Screenshot '
}
wait_for 200 screenshot_ready || fail "the portal offers no Screenshot interface"
log "portal ready"

export ESTAMPOR_TEST_DESKTOP=$desktop ESTAMPOR_TEST_WORKDIR=$workdir ESTAMPOR_TEST_PICTURES=$pictures
export ESTAMPOR_TEST_OUTPUT_SIZE=$size ESTAMPOR_TEST_OUTPUTS=1
cd "$workdir" || exit 1
"$@"
status=$?
log "command ended ($status)"
exit $status
