#!/usr/bin/env bash
# Installs every dependency, checks the format, builds with AddressSanitizer and UBSan and runs
# all tests, then builds the Release configuration and runs its unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# One line per phase with its wall time, so that a CI log says where the time went.
phase_start=$SECONDS
phase() {
  echo "phase $1: $((SECONDS - phase_start)) s (total $SECONDS s)"
  phase_start=$SECONDS
}

bash packaging/install-deps.sh --tests --no-desktops --no-docs
phase "packages for the build and the tests"
# The desktop sessions' packages are the largest: they are fetched and unpacked while the
# program builds, and waited for before the tests.
desktops_log=$(mktemp)
desktops_start=$SECONDS
(
  bash packaging/install-deps.sh --desktops --no-docs
  echo "desktop session packages installed in $((SECONDS - desktops_start)) s"
) >"$desktops_log" 2>&1 &
desktops_pid=$!
# Every C++ file in the repository's style (clang-format 14 with .clang-format).
bash packaging/format.sh --check
# No folder may include one above it in the layers of the README.
bash packaging/check-layers.sh
phase "format and layers"
# Unity builds of the program's libraries and lld as the linker: the same program, built in half
# the time.
fast_build=(-DESTAMPOR_UNITY_BUILD=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
# The benchmarks are built here, once (no test times them, but they must compile, and the unit
# test resample_cli runs estampor-stretch); the Release build below makes only unit programs.
# Line tables only (-g1): the sanitizers' reports and a backtrace keep their files and lines,
# and the build writes far less debug information.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DESTAMPOR_SANITIZE=ON -DESTAMPOR_BUILD_BENCH=ON -DESTAMPOR_WERROR=ON "${fast_build[@]}" >/dev/null
cmake --build build-test -j"$(nproc)"
phase "sanitised Debug build"
if ! wait "$desktops_pid"; then
  cat "$desktops_log" >&2
  echo "installing the desktop sessions failed" >&2
  exit 1
fi
tail -n 1 "$desktops_log"
rm -f "$desktops_log"
phase "wait for the desktop session packages"
# Every test says what it needs: unit (nothing), x11 (an X server), cups (the print server), dbus
# (a private session bus), wayland (a headless Wayland desktop: sway), gnome or kde (a headless
# GNOME Shell or KWin session with its portal) or package (install and Debian package).
total=$(ctest --test-dir build-test -N | sed -n 's/^Total Tests: //p')
labelled=$(ctest --test-dir build-test -N -L '^(unit|x11|cups|dbus|wayland|gnome|kde|package)$' | sed -n 's/^Total Tests: //p')
if [ "$total" != "$labelled" ]; then
  echo "$((total - labelled)) of $total tests carry none of the labels unit, x11, cups, dbus, wayland, gnome, kde, package" >&2
  exit 1
fi
# Qt and fontconfig keep caches alive until exit; leak reports from them are noise here.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest_log=$(mktemp)
# Two at a time: at three on two cores the print job's scheduler-restart case lost its job
# history now and then.
ctest --test-dir build-test --output-on-failure -j2 --timeout 600 | tee "$ctest_log"
# The headless desktops' tests run one at a time (they share the portal's lock): their summed
# time is what they add to the run.
for label in wayland gnome kde; do
  seconds=$(ctest --test-dir build-test -N -L "^$label\$" | sed -n 's/^ *Test *#[0-9]*: //p' |
    awk 'FNR == NR { wanted[$1] = 1; next }
    / Test +#[0-9]+: / { for (i = 1; i <= NF; i++) if ($i == "sec" && ($4 in wanted)) sum += $(i - 1) }
    END { printf "%.0f", sum }' - "$ctest_log")
  echo "tests labelled $label: $seconds s"
done
rm -f "$ctest_log"
phase "sanitised Debug tests"

# Users run the optimised build (the install and the Debian package): its unit tests too, since
# timing and optimisation show faults that the sanitised Debug build hides.
cmake -S . -B build-release-test -DCMAKE_BUILD_TYPE=Release -DESTAMPOR_SANITIZE=OFF -DESTAMPOR_WERROR=ON \
  -DESTAMPOR_BUILD_TESTS=ON -DESTAMPOR_BUILD_BENCH=OFF "${fast_build[@]}" >/dev/null
# Only the programs of the unit label: the only tests this build runs.
cmake --build build-release-test -j"$(nproc)" --target estampor_unit_tests
phase "Release build"
env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir build-release-test --output-on-failure -j2 --timeout 600 -L '^unit$'
phase "Release unit tests"
