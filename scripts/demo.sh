#!/usr/bin/env bash
# Builds the TAVEX programs (no tests) and starts the menu on the sample names file.
# Envelopes go to demo/printer.out instead of a printer.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib.sh
source "$root/scripts/lib.sh"

install_missing "${PROGRAM_PACKAGES[@]}"
build_programs "$root/build-demo"

demo="$root/demo"
out="$demo/printer.out"
mkdir -p "$demo"
cp "$root/scripts/sample/names.dat" "$root/scripts/sample/env.dat" "$demo/"
before="$(count_print_jobs "$out")"
echo "Starting TAVMENU in $demo (printer output: $out)"
status=0
"$root/build-demo/bin/tavex" -C "$demo" --print-to "file:$out" || status=$?
printed=$(($(count_print_jobs "$out") - before))
if [ "$printed" -eq 0 ]; then
  echo "No envelopes were printed; they would have gone to $out."
else
  echo "$printed envelope(s) printed to $out (PCL print jobs, one after another)."
fi
exit "$status"
