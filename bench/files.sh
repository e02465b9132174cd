#!/usr/bin/env bash
# Times the data-file reader on a names file of a million five-field records against
# wc -l (counting lines) and grep -c -i (reading every record), and reports its peak memory.
# Usage: bench/files.sh [RECORDS]   (default 1000000; the build and data go to build-bench/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
records=${1:-1000000}
runs=${TAVEX_BENCH_RUNS:-11}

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

# Runs ours and the reference by turns, so that both meet the same load on the machine, and
# prints the best and the median wall time of each, in microseconds: "best_a med_a best_b med_b".
# The first round only warms the page cache.
now_us() { echo "${EPOCHREALTIME/./}"; }
by_turns() {
  local -a a=() b=()
  local i start
  local split=$1
  shift
  for ((i = 0; i <= runs; i++)); do
    start=$(now_us)
    "${@:1:split}" >/dev/null
    ((i > 0)) && a+=($(($(now_us) - start)))
    start=$(now_us)
    "${@:split+1}" >/dev/null
    ((i > 0)) && b+=($(($(now_us) - start)))
  done
  local sa sb
  sa=$(printf '%s\n' "${a[@]}" | sort -n)
  sb=$(printf '%s\n' "${b[@]}" | sort -n)
  echo "$(head -1 <<<"$sa") $(sed -n "$(((runs + 1) / 2))p" <<<"$sa")" \
    "$(head -1 <<<"$sb") $(sed -n "$(((runs + 1) / 2))p" <<<"$sb")"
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1000 }'; }
report() { # label reference-label "best_a med_a best_b med_b" target
  local -a t
  read -r -a t <<<"$3"
  printf "%-16s %7s ms (median %7s)   %-22s %7s ms (median %7s)   ratio %s, median %s (target %s)\n" \
    "$1" "$(ms "${t[0]}")" "$(ms "${t[1]}")" "$2" "$(ms "${t[2]}")" "$(ms "${t[3]}")" \
    "$(ratio "${t[0]}" "${t[2]}")" "$(ratio "${t[1]}" "${t[3]}")" "$4"
}

echo "file: $file ($(stat -c %s "$name") bytes, $lines records), best and median of $runs runs"
report "(a) count lines" "wc -l" "$(by_turns 3 "$bench" count "$name" env LC_ALL=C wc -l "$name")" 1.5
# grep's speed depends on the text it looks for: a surname that is not in the file, and a
# text of rare letters, which lets grep skip ahead faster.
report "(b) read records" "grep -c -i Zimmermann" \
  "$(by_turns 3 "$bench" fields "$name" env LC_ALL=C grep -c -i Zimmermann "$name")" 2.0
report "" "grep -c -i xyzzy" \
  "$(by_turns 3 "$bench" fields "$name" env LC_ALL=C grep -c -i xyzzy "$name")" 2.0
echo "max RSS: count $(max_rss_kb "$bench" count "$name") KiB, fields $(max_rss_kb "$bench" fields "$name") KiB;" \
  "on a file a tenth the size: count $(max_rss_kb "$bench" count "$(basename "$small")") KiB," \
  "fields $(max_rss_kb "$bench" fields "$(basename "$small")") KiB"
