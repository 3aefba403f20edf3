#!/usr/bin/env bash
# Installs what Estampor needs, builds it and starts it on the current desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

bash packaging/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DESTAMPOR_BUILD_TESTS=OFF -DESTAMPOR_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Estampor is built (build/app/estampor) but there is no graphical session here:" >&2
  echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session." >&2
  exit 1
fi
exec build/app/estampor "$@"
