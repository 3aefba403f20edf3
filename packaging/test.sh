#!/usr/bin/env bash
# Installs every dependency, builds with AddressSanitizer and UBSan, and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash packaging/install-deps.sh --tests
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DESTAMPOR_SANITIZE=ON -DESTAMPOR_BUILD_BENCH=ON >/dev/null
cmake --build build-test -j"$(nproc)"
# Qt and fontconfig keep caches alive until exit; leak reports from them are noise here.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build-test --output-on-failure -j2 --timeout 600
