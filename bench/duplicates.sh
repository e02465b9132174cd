#!/usr/bin/env bash
# Imports whose contacts are mostly in names.dat already, or in the file twice, against the
# peers that read the same bytes once, by turns (a warming round first), best and median:
#   all    N CSV rows into a names.dat that holds every one of them (N duplicates)
#   half   N CSV rows into a names.dat that holds the first half of them
#   twice  N CSV rows, N/2 contacts each twice, none of them in names.dat (the "half" file)
# each against `cp names.dat && sync` and `iconv -f UTF-8 -t CP437//TRANSLIT` of the rows,
# then the peak memory of each (GNU time, the program itself) at every N, and its ratio to the
# smallest N's. Peers run in the C locale.
# Usage: bench/duplicates.sh [N...] (default 1000000 3000000; the build and data go to
# build-bench/). TAVEX_BENCH_ROWS=short makes rows of a name and a street, about 25 bytes,
# so that 10M fit in the 256 MiB an import takes (lib.sh's rows, of 73 bytes, stop at 3.6M).
# TAVEX_BENCH_RUNS sets the rounds (default 5). TAVEX_BENCH_BEFORE=path/to/an/
# earlier/tavkey times that one too in the same rounds, measures its memory, and checks that
# its reports, names.dat and names.bak are the same bytes as this build's on every input.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
runs=${TAVEX_BENCH_RUNS:-5}
sizes=(1000000 3000000)
[ $# -eq 0 ] || sizes=("$@")
before=${TAVEX_BENCH_BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")
bash -c 'source "$1/scripts/lib.sh" && install_missing "${BENCH_PACKAGES[@]}"' _ "$root"

. "$root/bench/lib.sh"
build_targets tavkey
export LC_ALL=C
tavkey=$build/bin/tavkey

data=$build/bench-data
mkdir -p "$data"
work=$(mktemp -d "$data/dup-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"

# The rows (those of commands.sh, shared), and what each case reads: the names.dat it starts
# from and the rows it imports.
shape=${TAVEX_BENCH_ROWS:-mail}
prefix=rows-
[ "$shape" != short ] || prefix=short-
names_of() { case $1 in all) echo "$data/${prefix}all-$2.dat" ;; *) echo "$data/${prefix}half-$2.dat" ;; esac; }
rows_of() { case $1 in twice) echo "$data/${prefix}twice-$2.csv" ;; *) echo "$data/$prefix$2.csv" ;; esac; }
make_short_rows() {
  awk -v n="$1" 'BEGIN { printf "Name,Street\r\n"; for (i = 1; i <= n; i++) printf "J %d,%d Elm\r\n", i, i }' >"$2"
}
# The names.dat files are made from the rows by this build's import (the same bytes as any
# build's: the check below holds the two to it).
for n in "${sizes[@]}"; do
  rows=$(rows_of all "$n") twice=$(rows_of twice "$n")
  if [ ! -f "$rows" ]; then
    if [ "$shape" = short ]; then make_short_rows "$n" "$rows"; else make_rows "$n" "$rows"; fi
  fi
  [ -f "$twice" ] ||
    awk -v half=$((n / 2)) 'NR == 1 { print; next } NR > half + 1 { print; print }' "$rows" >"$twice"
  for kind in all half; do
    [ ! -f "$(names_of $kind "$n")" ] || continue
    rm -f "$work/in/names.dat"
    if [ $kind = all ]; then cp "$rows" "$work/rows.csv"; else head -n $((n / 2 + 1)) "$rows" >"$work/rows.csv"; fi
    (cd "$work/in" && "$tavkey" --import "$work/rows.csv" >/dev/null)
    mv "$work/in/names.dat" "$(names_of $kind "$n")"
  done
done
rm -f "$work/rows.csv"

# The import replaces names.dat by a rename, so a link to the made file puts it back at once.
restore() { ln -f "$(names_of "$kind" "$n")" "$work/in/names.dat"; rm -f "$work/in/names.bak"; }
# An import with refused duplicates ends with 3, done in part.
run_import() { (cd "$work/in" && "$1" --import "$(rows_of "$kind" "$n")") || [ $? -eq 3 ]; }
import_after() { run_import "$tavkey"; }
import_before() { run_import "$before"; }
peer_cp() { cp "$work/in/names.dat" "$work/copy.dat" && sync "$work/copy.dat"; }
peer_iconv() { iconv -f UTF-8 -t CP437//TRANSLIT "$(rows_of "$kind" "$n")" >"$work/out.txt"; }
timed=(import_after)
[ -z "$before" ] || timed+=(import_before)
timed+=(peer_cp peer_iconv)

declare -A best med
line() {
  printf '    %-22s %9s ms (median %9s)  %5sx / %5sx cp && sync, %5sx / %5sx iconv\n' "$1" \
    "$(ms "${best[$2]}")" "$(ms "${med[$2]}")" "$(ratio "${best[$2]}" "${best[peer_cp]}")" \
    "$(ratio "${med[$2]}" "${med[peer_cp]}")" "$(ratio "${best[$2]}" "${best[peer_iconv]}")" \
    "$(ratio "${med[$2]}" "${med[peer_iconv]}")"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in "${sizes[@]}"; do
  for kind in all half twice; do
    echo "$kind, $n rows ($(($(stat -c %s "$(rows_of $kind "$n")") / 1000000)) MB) into" \
      "$(($(stat -c %s "$(names_of $kind "$n")") / 1000000)) MB of names.dat, $runs rounds by turns"
    while read -r c b m; do best[$c]=$b; med[$c]=$m; done < <(timed_rounds restore "${timed[@]}")
    printf '    %-22s %9s ms (median %9s); iconv %s ms (median %s)\n' "cp && sync" \
      "$(ms "${best[peer_cp]}")" "$(ms "${med[peer_cp]}")" "$(ms "${best[peer_iconv]}")" \
      "$(ms "${med[peer_iconv]}")"
    line "tavkey --import" import_after
    [ -z "$before" ] || line "before" import_before
  done
done

# The same bytes out of both builds: the report, names.dat and names.bak.
if [ -n "$before" ]; then
  for n in "${sizes[@]}"; do
    for kind in all half twice; do
      for build_of in before after; do
        restore
        rm -f "$work/names-$build_of" "$work/bak-$build_of"
        if [ $build_of = after ]; then import_after; else import_before; fi >"$work/report-$build_of"
        mv "$work/in/names.dat" "$work/names-$build_of"
        if [ -f "$work/in/names.bak" ]; then mv "$work/in/names.bak" "$work/bak-$build_of"; else echo none >"$work/bak-$build_of"; fi
      done
      for f in report names bak; do
        cmp -s "$work/$f-before" "$work/$f-after" || { echo "$kind $n: the $f differs" >&2; exit 1; }
      done
    done
  done
  echo "reports, names.dat and names.bak: the same bytes from both builds on every input"
fi

echo "peak memory (KiB) at ${sizes[*]} rows, and the ratio of the last to the first:"
for kind in all half twice; do
  for which in after before; do
    [ $which = after ] || [ -n "$before" ] || continue
    program=$tavkey
    [ $which = after ] || program=$before
    out="  $(printf '%-6s %-7s' $kind $which)"
    first=""
    for n in "${sizes[@]}"; do
      restore
      kib=$(cd "$work/in" && max_rss_kb "$program" --import "$(rows_of "$kind" "$n")" || true)
      [ -n "$first" ] || first=$kib
      out+=" $(printf '%9s' "$kib")"
    done
    echo "$out   $(ratio "$kib" "$first")x"
  done
done
