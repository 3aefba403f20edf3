#!/usr/bin/env bash
# Checks of the installed layout and of the Debian package, one step per call:
#   packaging_test.sh STEP SOURCE_DIR BUILD_DIR
# STEP: layout | entries | manpage | package | lintian | dpkg-install | dpkg-installed | dpkg-remove
# The package steps share BUILD_DIR/package-test/. dpkg-install installs the package only when
# estampor is not installed yet and leaves a marker; dpkg-remove removes only what it installed.
set -u
step=$1
source_dir=$(cd "$2" && pwd)
build_dir=$(cd "$3" && pwd)
app_id=ca.valmontin.Estampor
work=$build_dir/package-test
marker=$work/installed-by-test

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() { [ "$failures" -eq 0 ] && echo "ok: $step" && exit 0; echo "$failures failure(s) in $step" >&2; exit 1; }

# Every file an install lays out, relative to the root (prefix /usr).
expected_files() {
  echo etc/xdg/autostart/$app_id.desktop
  echo usr/bin/estampor
  echo usr/share/applications/$app_id.desktop
  for size in 16 22 24 32 48 64 128 256; do
    echo "usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  done
  echo usr/share/icons/hicolor/scalable/apps/$app_id.svg
  echo usr/share/metainfo/$app_id.metainfo.xml
  echo usr/share/man/man1/estampor.1.gz
  echo usr/share/doc/estampor/copyright
  echo usr/share/doc/estampor/changelog.gz
}

# Width and height of a PNG file, from its IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

stage_install() {
  stage=$(mktemp -d "${TMPDIR:-/tmp}/estampor-stage.XXXXXX")
  trap 'rm -rf "$stage"' EXIT
  # DESTDIR keeps the absolute /etc destination inside the staging folder as well.
  DESTDIR=$stage cmake --install "$build_dir" --prefix /usr >"$stage.log" 2>&1 || { cat "$stage.log" >&2; fail "cmake --install"; }
  rm -f "$stage.log"
}

deb_file() { ls "$work"/estampor_*.deb 2>/dev/null | head -n1; }

case "$step" in
layout)
  stage_install
  diff <(expected_files | sort) <(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort) >&2 ||
    fail "installed files differ from the expected list (< expected, > installed)"
  [ -x "$stage/usr/bin/estampor" ] || fail "usr/bin/estampor is not executable"
  for size in 16 22 24 32 48 64 128 256; do
    png=$stage/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [ -f "$png" ] && [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}: $(png_size "$png" 2>/dev/null)"
  done
  # Nothing of the desktop files names the build or the staging folder.
  if grep -rl -e "$build_dir" -e "$stage" "$stage/etc" "$stage/usr/share" 2>/dev/null | grep -q .; then
    fail "an installed file names the build or staging folder"
  fi
  gzip -t "$stage/usr/share/man/man1/estampor.1.gz" "$stage/usr/share/doc/estampor/changelog.gz" || fail "bad gzip"
  finish
  ;;
entries)
  stage_install
  for entry in usr/share/applications/$app_id.desktop etc/xdg/autostart/$app_id.desktop; do
    report=$(desktop-file-validate "$stage/$entry" 2>&1)
    status=$?
    echo "$report"
    [ "$status" -eq 0 ] || fail "desktop-file-validate rejects $entry"
    if echo "$report" | grep -Eq ': (error|warning):'; then fail "desktop-file-validate: $entry"; fi
    grep -qx "Exec=estampor" "$stage/$entry" || fail "$entry does not start estampor from the PATH"
    grep -qx "Icon=$app_id" "$stage/$entry" || fail "$entry does not name the installed icon"
    grep -qx "Categories=Graphics;Utility;" "$stage/usr/share/applications/$app_id.desktop" || fail "categories"
  done
  grep -qx "X-GNOME-Autostart-enabled=true" "$stage/etc/xdg/autostart/$app_id.desktop" || fail "autostart not enabled"
  grep -q "^Hidden=" "$stage/etc/xdg/autostart/$app_id.desktop" && fail "autostart entry hidden from the start-up settings"
  appstreamcli validate --no-net "$stage/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
  # The metadata, the menu entry and the icon agree with one another.
  appstreamcli validate-tree --no-net "$stage" || fail "appstreamcli validate-tree"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$stage/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "metainfo does not launch the menu entry"
  grep -q '<content_rating type="oars-1.1"' "$stage/usr/share/metainfo/$app_id.metainfo.xml" || fail "no OARS rating"
  grep -q '<release version="3.8"' "$stage/usr/share/metainfo/$app_id.metainfo.xml" || fail "no release 3.8"
  finish
  ;;
manpage)
  stage_install
  page=$stage/usr/share/man/man1/estampor.1.gz
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work.man-warnings")
  warnings=$(cat "$work.man-warnings"); rm -f "$work.man-warnings"
  [ -z "$warnings" ] || fail "man reports: $warnings"
  for needle in "NOM" "SYNOPSIS" "DESCRIPTION" "OPTIONS" "--help" "--version" "--capture" "--show" \
                "Estampor 3.8" "zone de notification" "/etc/xdg/autostart/$app_id.desktop"; do
    grep -qF -- "$needle" <<<"$text" || fail "the page does not render \"$needle\""
  done
  finish
  ;;
package)
  rm -rf "$work" && mkdir -p "$work"
  # What the package holds, without building every test first.
  cmake --build "$build_dir" --target estampor estampor_desktop_files >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "build"; finish; }
  (cd "$build_dir" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; finish; }
  deb=$(deb_file)
  [ -n "$deb" ] || { fail "no package built"; finish; }
  echo "built $deb"
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = estampor ] || fail "package name"
  [ "$(field Version)" = 3.8 ] || fail "version $(field Version)"
  [ "$(field Section)" = graphics ] || fail "section $(field Section)"
  for dep in libqt6widgets6 libqt6gui6 libqt6printsupport6 libjpeg62-turbo libc6 qt6-qpa-plugins; do
    field Depends | grep -q "\b$dep\b" || fail "Depends lacks $dep: $(field Depends)"
  done
  for rec in cups qt6-translations-l10n xdg-desktop-portal; do
    field Recommends | grep -q "\b$rec\b" || fail "Recommends lacks $rec: $(field Recommends)"
  done
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx "/etc/xdg/autostart/$app_id.desktop" ||
    fail "the autostart entry is not a configuration file"
  diff <(expected_files | sort) <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort) >&2 ||
    fail "package contents differ from the expected list"
  finish
  ;;
lintian)
  deb=$(deb_file)
  [ -n "$deb" ] || { fail "no package (the package step runs first)"; finish; }
  # Errors fail; warnings and informational tags are shown for the record.
  lintian --fail-on error --display-info "$deb"
  [ $? -eq 0 ] || fail "lintian reports errors"
  finish
  ;;
dpkg-install)
  deb=$(deb_file)
  [ -n "$deb" ] || { fail "no package"; finish; }
  if dpkg-query -W -f='${Status}' estampor 2>/dev/null | grep -q "installed"; then
    fail "estampor is already installed here; the test leaves that installation alone"
    finish
  fi
  # Another apt or dpkg run may hold the lock for a while.
  for _ in $(seq 1 60); do
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 && break
    grep -q "lock" "$work/dpkg.log" || break
    sleep 5
  done
  cat "$work/dpkg.log"
  dpkg-query -W -f='${Status}' estampor 2>/dev/null | grep -q "install ok installed" && touch "$marker" || fail "dpkg -i"
  finish
  ;;
dpkg-installed)
  [ "$(command -v estampor)" = /usr/bin/estampor ] || fail "estampor is not on the PATH"
  [ -f /usr/share/applications/$app_id.desktop ] || fail "no menu entry"
  [ -f /etc/xdg/autostart/$app_id.desktop ] || fail "no autostart entry"
  [ -f /usr/share/icons/hicolor/48x48/apps/$app_id.png ] || fail "no icon"
  man -w estampor >/dev/null 2>&1 || fail "man estampor finds no page"
  finish
  ;;
dpkg-remove)
  [ -f "$marker" ] || { echo "nothing installed by the test"; exit 0; }
  for _ in $(seq 1 60); do
    dpkg -r estampor >"$work/dpkg.log" 2>&1 && break
    grep -q "lock" "$work/dpkg.log" || break
    sleep 5
  done
  cat "$work/dpkg.log"
  # Removed: every file but the configuration file, which a removal keeps by design.
  while read -r file; do
    [ "$file" = "etc/xdg/autostart/$app_id.desktop" ] && continue
    [ ! -e "/$file" ] || fail "/$file is left after dpkg -r"
  done < <(expected_files)
  # The kept autostart entry starts nothing once the program is gone (TryExec).
  grep -qx "TryExec=estampor" /etc/xdg/autostart/$app_id.desktop 2>/dev/null || fail "autostart entry kept without TryExec"
  dpkg --purge estampor >>"$work/dpkg.log" 2>&1 || fail "dpkg --purge"
  [ ! -e /etc/xdg/autostart/$app_id.desktop ] || fail "autostart entry left after purge"
  dpkg-query -W estampor >/dev/null 2>&1 && fail "dpkg still knows estampor"
  rm -f "$marker"
  finish
  ;;
*)
  echo "unknown step $step" >&2
  exit 2
  ;;
esac
