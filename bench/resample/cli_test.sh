#!/usr/bin/env bash
# estampor-stretch end to end: channel order through the PPM files, and a clear message with
# a non-zero exit for each refused input.
set -euo pipefail
tool="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Two rows alike, two pixels each, RGB: red 0 -> 100, green 1 -> 4, blue 3 -> 4. Widened to three
# columns with Triangle, each channel follows its own rounding: 0 50 100, 1 2 4 (2.5 to 2), 3 4 4.
printf 'P6\n# two by two\n2 2\n255\n' > "$dir/in.ppm"
printf '\000\001\003\144\004\004\000\001\003\144\004\004' >> "$dir/in.ppm"
"$tool" 1 3 2 "$dir/in.ppm" "$dir/out.ppm"
header=$(head -c 11 "$dir/out.ppm" | tr '\n' ' ')
[ "$header" = "P6 3 2 255 " ] || fail "header '$header'"
pixels=$(tail -c 18 "$dir/out.ppm" | od -An -tu1 | tr -s ' \n' ' ')
[ "$pixels" = " 0 1 3 50 2 4 100 4 4 0 1 3 50 2 4 100 4 4 " ] || fail "pixels '$pixels'"

expect_refusal() {
    local what="$1" message="$2"
    shift 2
    rm -f "$dir/refused.ppm"
    if "$tool" "$@" 2> "$dir/err"; then
        fail "$what: accepted"
    fi
    grep -q -- "$message" "$dir/err" || fail "$what: message '$(cat "$dir/err")'"
    [ ! -e "$dir/refused.ppm" ] || fail "$what: wrote an output"
}
printf 'P6\n0 5\n255\n' > "$dir/empty.ppm"
expect_refusal "empty source" "Source bitmap too small" 2 4 4 "$dir/empty.ppm" "$dir/refused.ppm"
expect_refusal "one column from two" "trop petite" 1 1 2 "$dir/in.ppm" "$dir/refused.ppm"
expect_refusal "filter 7" "Filtre hors de 0 à 6" 7 3 2 "$dir/in.ppm" "$dir/refused.ppm"
expect_refusal "missing file" "lecture impossible" 1 3 2 "$dir/none.ppm" "$dir/refused.ppm"
printf 'P6\n2 2\n255\n\000\001' > "$dir/short.ppm"
expect_refusal "truncated file" "tronquée" 1 3 2 "$dir/short.ppm" "$dir/refused.ppm"
expect_refusal "missing arguments" "usage" 1 3 2 "$dir/in.ppm"

# Headers that claim more than the file holds, or more than can be held, are refused before
# anything is reserved. Allocations are capped so that believing a header fails differently
# (bad_alloc, or a killed process) instead of passing: ASan's own cap in a sanitized build,
# the address-space limit otherwise (ASan reserves terabytes of shadow and cannot run under one).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=64:allocator_may_return_null=1"
sanitized=false
case "$(ASAN_OPTIONS=help=1 "$tool" 2>&1 || true)" in *max_allocation_size_mb*) sanitized=true ;; esac
capped() { if $sanitized; then "$@"; else (ulimit -v 262144 && exec "$@"); fi; }
expect_capped_refusal() {
    local what="$1" message="$2"
    shift 2
    rm -f "$dir/refused.ppm"
    if capped "$tool" "$@" 2> "$dir/err"; then
        fail "$what: accepted"
    fi
    grep -q -- "$message" "$dir/err" || fail "$what: message '$(cat "$dir/err")'"
    [ ! -e "$dir/refused.ppm" ] || fail "$what: wrote an output"
}
printf 'P6\n65536 65536\n255\n' > "$dir/claims-12g.ppm" # 19 bytes
[ "$(stat -c %s "$dir/claims-12g.ppm")" = 19 ] || fail "fixture size"
expect_capped_refusal "19 bytes declaring 65536 x 65536" "trop grande (65536 x 65536" 1 3 2 "$dir/claims-12g.ppm" "$dir/refused.ppm"
printf 'P6\n8000 8000\n255\n\000\000\000' > "$dir/claims-192m.ppm"
expect_capped_refusal "3 bytes of 8000 x 8000" "l'en-tête annonce 8000 x 8000, soit 192000000 octets de pixels; le fichier en contient 3" \
    1 3 2 "$dir/claims-192m.ppm" "$dir/refused.ppm"
# A pipe or a FIFO has no size to check the header against: what is reserved follows what arrives.
expect_capped_refusal "3 bytes of 8000 x 8000 through a pipe" "le fichier en contient 3)" \
    1 3 2 <(printf 'P6\n8000 8000\n255\n\000\000\000') "$dir/refused.ppm"
mkfifo "$dir/fifo.ppm"
{ printf 'P6\n16384 16384\n255\n\000\000\000' > "$dir/fifo.ppm"; } &
expect_capped_refusal "3 bytes of 16384 x 16384 through a FIFO" "le fichier en contient 3)" 1 3 2 "$dir/fifo.ppm" "$dir/refused.ppm"
wait
expect_capped_refusal "side beyond the limit" "trop grande (70000 x 1" 1 3 2 <(printf 'P6\n70000 1\n255\n') "$dir/refused.ppm"
expect_capped_refusal "huge destination" "destination: image trop grande" 1 65536 65536 "$dir/in.ppm" "$dir/refused.ppm"
{ printf 'P6\n1 10000\n255\n'; head -c 30000 /dev/zero; } > "$dir/tall.ppm"
expect_capped_refusal "huge work image" "image de travail: image trop grande" 1 40000 2 "$dir/tall.ppm" "$dir/refused.ppm"

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
