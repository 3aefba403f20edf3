#!/usr/bin/env bash
# Every C++ file of the repository in the style of its .clang-format, with clang-format 14 (the
# version of Debian 12; other versions break some lines differently).
#   bash packaging/format.sh           rewrites the files that differ
#   bash packaging/format.sh --check   changes nothing, names the files that differ and fails
set -euo pipefail
cd "$(dirname "$0")/.."

tool=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$tool" ] || { echo "clang-format not found (bash packaging/install-deps.sh --tests)" >&2; exit 2; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi

if [ "${1:-}" = "--check" ]; then
  # One run over every file (a tenth of the time of one run per file); only when it fails, one
  # per file, to name them.
  if "$tool" --dry-run --Werror "${files[@]}" >/dev/null 2>&1; then
    exit 0
  fi
  bad=()
  for f in "${files[@]}"; do
    "$tool" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ "${#bad[@]}" -gt 0 ]; then
    printf 'not formatted: %s\n' "${bad[@]}" >&2
    echo "fix with: bash packaging/format.sh" >&2
    exit 1
  fi
else
  "$tool" -i "${files[@]}"
fi
