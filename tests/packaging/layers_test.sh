#!/usr/bin/env bash
# packaging/check-layers.sh on a copy of the sources: the tree as it is passes, and each
# include that reaches above its layer (or brings Qt where it must not be) makes it fail and
# name the file.
# Usage: layers_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: layers_test.sh SOURCE_DIR}" && pwd)
check="$source_dir/packaging/check-layers.sh"
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(cd "$source_dir" && find numeric image resample print export settings platform app \
    \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 | tar --null -T - -cf -) | tar -C "$copy" -xf -

failures=0
if ! out=$(bash "$check" "$copy" 2>&1); then
    echo "FAIL: the tree as it is does not pass:"
    echo "$out"
    failures=1
fi

# file | the line added to it
cases=(
    'image/Bitmap24.cpp|#include "app/MainWindow.h"'
    'numeric/RoundEven.cpp|#include "image/Bitmap24.h"'
    'image/ImageStore.cpp|#include "print/PrintLayout.h"'
    'print/PrintLayout.cpp|#include "export/JpegEncoder.h"'
    'platform/LocalSession.cpp|#include "platform/Services.h"'
    'settings/SettingsStore.cpp|#include "platform/Services.h"'
    'export/SafeFile.cpp|#include "settings/ConfigDialog.h"'
    'platform/Services.cpp|#include "app/MainWindow.h"'
    'settings/ConfigDialog.cpp|#include "app/Widgets.h"'
    'resample/Stretch.cpp|#include <QString>'
    'print/FooterText.cpp|#include <QtCore/QDateTime>'
    'export/JpegEncoder.cpp|#include <QImage>'
    'settings/ProfileFile.cpp|#include <QWidget>'
)
for case in "${cases[@]}"; do
    file=${case%%|*}
    line=${case#*|}
    cp "$copy/$file" "$copy/$file.kept"
    printf '%s\n' "$line" >>"$copy/$file"
    if out=$(bash "$check" "$copy" 2>&1); then
        echo "FAIL: $file with '$line' passes"
        failures=1
    elif ! grep -q "^$file:" <<<"$out"; then
        echo "FAIL: $file with '$line' fails without naming the file:"
        echo "$out"
        failures=1
    fi
    mv "$copy/$file.kept" "$copy/$file"
done
exit "$failures"
