#!/usr/bin/env bash
# Times the data-file reader on a names file of a million five-field records against
# wc -l (counting lines) and grep -c -i (reading every record), and reports its peak memory.
# Usage: bench/files.sh [RECORDS]   (default 1000000; the build and data go to build-bench/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
records=${1:-1000000}
runs=${TAVEX_BENCH_RUNS:-11}

. "$root/bench/lib.sh"
build_targets files_bench
bench=$build/bench/files_bench

data=$build/bench-data
mkdir -p "$data"
file=$data/names-$records.dat
small=$data/names-small.dat
[ -f "$file" ] || "$bench" generate "$file" "$records"
[ -f "$small" ] || "$bench" generate "$small" $((records / 10 > 0 ? records / 10 : 1))
cd "$data"

name=$(basename "$file")
lines=$("$bench" count "$name")
wc_lines=$(LC_ALL=C wc -l <"$name")
if [ "$lines" != "$wc_lines" ]; then
  echo "line counts differ: files_bench $lines, wc -l $wc_lines" >&2
  exit 1
fi
fields=$("$bench" fields "$name")
if [ "$fields" != "$lines" ]; then
  echo "records read ($fields) differ from lines ($lines)" >&2
  exit 1
fi

# grep -c exits with 1 when it counts nothing, which here is no fault.
grep_count() { LC_ALL=C grep -c -i "$@" || [ $? -eq 1 ]; }
# label, the peer's label, "best_a med_a best_b med_b" in microseconds, the target ratio
report() {
  local -a t
  read -r -a t <<<"$3"
  printf "%-16s %7s ms (median %7s)   %-22s %7s ms (median %7s)   ratio %s, median %s (target %s)\n" \
    "$1" "$(ms "${t[0]}")" "$(ms "${t[1]}")" "$2" "$(ms "${t[2]}")" "$(ms "${t[3]}")" \
    "$(ratio "${t[0]}" "${t[2]}")" "$(ratio "${t[1]}" "${t[3]}")" "$4"
}

echo "file: $file ($(stat -c %s "$name") bytes, $lines records), best and median of $runs runs"
report "(a) count lines" "wc -l" "$(by_turns "$bench" count "$name" :: env LC_ALL=C wc -l "$name" | paste -sd' ')" 1.5
# grep's speed depends on the text it looks for: a surname that is not in the file, and a
# text of rare letters, which lets grep skip ahead faster.
report "(b) read records" "grep -c -i Zimmermann" \
  "$(by_turns "$bench" fields "$name" :: grep_count Zimmermann "$name" | paste -sd' ')" 2.0
report "" "grep -c -i xyzzy" \
  "$(by_turns "$bench" fields "$name" :: grep_count xyzzy "$name" | paste -sd' ')" 2.0
echo "max RSS: count $(max_rss_kb "$bench" count "$name") KiB, fields $(max_rss_kb "$bench" fields "$name") KiB;" \
  "on a file a tenth the size: count $(max_rss_kb "$bench" count "$(basename "$small")") KiB," \
  "fields $(max_rss_kb "$bench" fields "$(basename "$small")") KiB"
