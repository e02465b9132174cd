#!/usr/bin/env bash
# Builds TAVEX and starts the main menu on the sample names file.
# Envelopes go to demo/printer.out instead of a printer.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib.sh
source "$root/scripts/lib.sh"

install_missing "${BUILD_PACKAGES[@]}"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" -- --no-print-directory >/dev/null

demo="$root/demo"
mkdir -p "$demo"
cp "$root/scripts/sample/names.dat" "$root/scripts/sample/env.dat" "$demo/"
export TAVEX_LPT1="file:$demo/printer.out"
cd "$demo"
echo "Starting TAVMENU in $demo (printer output: $demo/printer.out)"
exec "$root/build/bin/tavmenu"
