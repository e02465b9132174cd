#!/usr/bin/env bash
# Times `tavkey --import` of a vCard file of 100,000 cards into an empty folder, with its peak
# memory (/usr/bin/time), against two peers that read the same file once: iconv converting
# it to code page 437 with transliteration, and grep -c counting its cards. The runs go by
# turns; the best and the median wall time of each are printed, and tavkey's ratio to each peer.
# Usage: bench/import.sh [CARDS]   (default 100000; the build and data go to build-bench/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
cards=${1:-100000}
runs=${TAVEX_BENCH_RUNS:-7}

. "$root/bench/lib.sh"
build_targets tavkey
tavkey=$build/bin/tavkey

data=$build/bench-data
mkdir -p "$data"
file=$data/cards-$cards.vcf
if [ ! -f "$file" ]; then
  make_cards "$cards" "$file"
fi
cd "$data"

import_once() {
  rm -rf import-dir && mkdir import-dir
  (cd import-dir && "$tavkey" --import "$file" >/dev/null)
}
peer_iconv() { iconv -f UTF-8 -t CP437//TRANSLIT "$file" >/dev/null; }
peer_grep() { grep -c BEGIN:VCARD "$file" >/dev/null; }

# Best and median in milliseconds.
mapfile -t t < <(by_turns import_once :: peer_iconv :: peer_grep |
  awk '{ printf "%d %d\n", $1 / 1000, $2 / 1000 }')
read -r ours_best ours_med <<<"${t[0]}"
read -r iconv_best iconv_med <<<"${t[1]}"
read -r grep_best grep_med <<<"${t[2]}"

rm -rf import-dir && mkdir import-dir
peak=$(cd import-dir && max_rss_kb "$tavkey" --import "$file")
peak_iconv=$(max_rss_kb iconv -f UTF-8 -t CP437//TRANSLIT "$file")
records=$(grep -c $'\r$' import-dir/names.dat || true)

size_kb=$(($(stat -c %s "$file") / 1024))
echo "import of $cards vCards ($size_kb KiB) into an empty folder, $runs runs by turns:"
printf '  %-34s best %6d ms  median %6d ms\n' "tavkey --import ($records records)" \
  "$ours_best" "$ours_med"
printf '  %-34s best %6d ms  median %6d ms\n' "iconv -t CP437//TRANSLIT" "$iconv_best" "$iconv_med"
printf '  %-34s best %6d ms  median %6d ms\n' "grep -c BEGIN:VCARD" "$grep_best" "$grep_med"
echo "  tavkey / iconv: best $(ratio "$ours_best" "$iconv_best")x, median $(ratio "$ours_med" "$iconv_med")x"
echo "  tavkey / grep:  best $(ratio "$ours_best" "$grep_best")x, median $(ratio "$ours_med" "$grep_med")x"
echo "  peak memory: tavkey $peak KiB, iconv $peak_iconv KiB (file $size_kb KiB)"
