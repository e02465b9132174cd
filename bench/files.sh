#!/usr/bin/env bash
# Times the data-file reader on a names file of a million five-field records against
# wc -l (counting lines) and grep -c -i (reading every record), and reports its peak memory.
# Usage: bench/files.sh [RECORDS]   (default 1000000; the build and data go to build-bench/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
records=${1:-1000000}
runs=${TAVEX_BENCH_RUNS:-7}

mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" --target files_bench -j "$(nproc)"; } >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi
bench=$build/bench/files_bench
[ -x "$bench" ] || bench=$build/bin/files_bench

data=$build/bench-data
mkdir -p "$data"
file=$data/names-$records.dat
small=$data/names-small.dat
[ -f "$file" ] || "$bench" generate "$file" "$records"
[ -f "$small" ] || "$bench" generate "$small" $((records / 10 > 0 ? records / 10 : 1))
cd "$data"

# Best wall time of several runs, in microseconds; the first run warms the page cache.
best_of() {
  local best=0 start end took i
  "$@" >/dev/null
  for ((i = 0; i < runs; i++)); do
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null
    end=${EPOCHREALTIME/./}
    took=$((end - start))
    if ((best == 0 || took < best)); then best=$took; fi
  done
  echo "$best"
}

max_rss_kb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
  else
    echo "?"
  fi
}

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

count_us=$(best_of "$bench" count "$name")
wc_us=$(best_of env LC_ALL=C wc -l "$name")
fields_us=$(best_of "$bench" fields "$name")
# grep's speed depends on the text it looks for: a surname that is not in the file, and a
# text of rare letters, which lets grep skip faster.
grep_name_us=$(best_of env LC_ALL=C grep -c -i "Zimmermann" "$name")
grep_rare_us=$(best_of env LC_ALL=C grep -c -i "xyzzy" "$name")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "file: $file ($(stat -c %s "$name") bytes, $lines records)"
printf "(a) count lines  : %8.1f ms   wc -l       : %8.1f ms   ratio %s (target 1.5)\n" \
  "$(ratio "$count_us" 1000)" "$(ratio "$wc_us" 1000)" "$(ratio "$count_us" "$wc_us")"
printf "(b) read records : %8.1f ms   grep -c -i Zimmermann: %8.1f ms   ratio %s (target 2.0)\n" \
  "$(ratio "$fields_us" 1000)" "$(ratio "$grep_name_us" 1000)" "$(ratio "$fields_us" "$grep_name_us")"
printf "                              grep -c -i xyzzy     : %8.1f ms   ratio %s\n" \
  "$(ratio "$grep_rare_us" 1000)" "$(ratio "$fields_us" "$grep_rare_us")"
echo "max RSS: count $(max_rss_kb "$bench" count "$name") KiB, fields $(max_rss_kb "$bench" fields "$name") KiB;" \
  "on a file a tenth the size: count $(max_rss_kb "$bench" count "$(basename "$small")") KiB," \
  "fields $(max_rss_kb "$bench" fields "$(basename "$small")") KiB"
