#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

RUNTIME_BUILD=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libqt6printsupport6
  libgl-dev libx11-dev libxext-dev libx11-xcb-dev libxcb1-dev libxcb-shm0-dev libxcb-image0-dev
  libjpeg62-turbo-dev libcups2-dev zlib1g-dev
  fonts-liberation qt6-translations-l10n
  qt6-wayland qt6-base-private-dev libwayland-dev
  librsvg2-bin dpkg-dev file
)
TEST_TOOLS=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev libxdamage-dev bc
  xvfb xauth openbox i3-wm trayer xdotool xclip x11-apps x11-utils
  cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils
  libjpeg-turbo-progs desktop-file-utils libglib2.0-bin
  python3-pil libvips-tools imagemagick time
  dbus-daemon dbus x11-xserver-utils python3
  at-spi2-core python3-pyatspi
  locales clang-format-14 lld
  sway swaybg xwayland grim wl-clipboard pipewire
  xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
  lintian appstream man-db
)
# The desktops most people run, headless, each with its screenshot portal (labels gnome, kde).
# The kde backend builds a QML dialog even for a grab that asks nothing: without Plasma's
# workspace and these QML modules it dies on every call.
DESKTOPS=(
  gnome-shell xdg-desktop-portal-gnome
  kwin-wayland xdg-desktop-portal-kde plasma-workspace qtwayland5
  qml-module-org-kde-kirigami2 qml-module-qtquick-controls2 qml-module-qtquick-layouts
)

# --tests: everything the tests need; --tests --no-desktops leaves out the desktop sessions,
# which --desktops installs alone (the test command fetches them while it builds).
# --no-docs: the packages installed now come without their documentation and manual pages, and
# the desktop sessions' packages without their translations (the sessions of the tests run in
# C.UTF-8). For the test command's throw-away machines: a third of the files unpacked, and
# man-db's index of fewer pages. Files already installed, and later installs, are not touched.
tests=false
desktops=false
no_desktops=false
build=true
no_docs=false
for arg in "$@"; do
  case "$arg" in
    --tests) tests=true; desktops=true ;;
    --no-desktops) no_desktops=true ;;
    --desktops) desktops=true; build=false ;;
    --no-docs) no_docs=true ;;
    *) echo "usage: $0 [--tests [--no-desktops] | --desktops] [--no-docs]" >&2; exit 2 ;;
  esac
done
if $no_desktops; then
  desktops=false
fi

want=()
if $build; then
  want+=("${RUNTIME_BUILD[@]}")
fi
if $tests; then
  want+=("${TEST_TOOLS[@]}")
fi
if $desktops; then
  want+=("${DESKTOPS[@]}")
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # No fsync for every unpacked file: a failed install is simply run again.
  dpkg_options=(-o DPkg::Options::=--force-unsafe-io)
  if $no_docs; then
    excluded=('/usr/share/doc/*' '/usr/share/man/*' '/usr/share/info/*' '/usr/share/help/*')
    $build || excluded+=('/usr/share/locale/*')
    for path in "${excluded[@]}"; do
      dpkg_options+=(-o "DPkg::Options::=--path-exclude=$path")
    done
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${dpkg_options[@]}" "${missing[@]}"
fi

# The footer and date tests use a French locale; generate it once.
if $tests && ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *\(fr_FR.UTF-8 UTF-8\)/\1/; s/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
