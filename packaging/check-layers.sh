#!/usr/bin/env bash
# Fails when a source file includes a folder above its own in the layers of the README, when a
# library without Qt includes Qt, or when a QtCore-only one includes more than QtCore.
# Usage: bash packaging/check-layers.sh [TREE]   (default: this repository)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

qtcore="$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)/QtCore"
if [ ! -d "$qtcore" ]; then
    echo "check-layers: no QtCore headers at $qtcore" >&2
    exit 2
fi

if git rev-parse --git-dir >/dev/null 2>&1; then
    files=$(git ls-files -- '*.h' '*.cpp' '*.c')
else
    files=$(find . -name '*.h' -o -name '*.cpp' -o -name '*.c' | sed 's|^\./||')
fi

# grep prints file:line:text for every include; awk judges each one.
# shellcheck disable=SC2086
{ ls "$qtcore" | sed 's/^/QTCORE /'; grep -Hn '^[[:space:]]*#[[:space:]]*include' $files /dev/null || true; } | awk '
# The layers from the bottom up. The README puts numeric/, image/, resample/, print/ and the local
# session in one layer, in which image/ uses numeric/, and resample/ and print/ use image/.
function layer(path) {
    if (path ~ /^numeric\// || path ~ /^platform\/LocalSession\./) return 1
    if (path ~ /^image\//) return 2
    if (path ~ /^(resample|print)\//) return 3
    if (path ~ /^export\// || path ~ /^settings\/(Settings\.h|ProfileFile\.|SettingsStore\.)/) return 4
    if (path ~ /^(platform|settings)\//) return 5
    if (path ~ /^app\//) return 6
    return 0
}
$1 == "QTCORE" { qtcore[$2] = 1; next }
{
    split($0, parts, ":")
    file = parts[1]; number = parts[2]
    text = substr($0, length(file) + length(number) + 3)
    own = layer(file)
    if (own == 0) next
    if (match(text, /"[^"]+"/)) {
        target = substr(text, RSTART + 1, RLENGTH - 2)
        # A name without a folder is a file beside this one.
        if (target !~ /\//) { dir = file; sub(/\/[^\/]*$/, "", dir); target = dir "/" target }
        theirs = layer(target)
        if (theirs > own) {
            printf "%s:%s: includes %s, which is above it in the layers\n", file, number, target > "/dev/stderr"
            bad = 1
        }
    } else if (match(text, /<Q[A-Za-z0-9_\/.]*>/)) {
        header = substr(text, RSTART + 1, RLENGTH - 2)
        sub(/^QtCore\//, "", header)
        if (own <= 3) {
            printf "%s:%s: includes <%s> in a library without Qt\n", file, number, header > "/dev/stderr"
            bad = 1
        } else if (own == 4 && !(header in qtcore)) {
            printf "%s:%s: includes <%s>, which is not QtCore, in a QtCore-only library\n", file, number, header > "/dev/stderr"
            bad = 1
        }
    }
}
END { exit bad }
' || {
    echo "check-layers: a folder reaches above its layer (see the README's layers)" >&2
    exit 1
}
echo "check-layers: every include keeps to the layers"
