#!/usr/bin/env bash
# The commands that read all of names.dat without a terminal, each against the peer that reads
# the same bytes once, by turns (a warming round first), best and median:
#   tavex --check                        vs  wc -l
#   tavkey --export FILE.csv             vs  iconv -f CP437 -t UTF-8
#   tavkey --import of 100 new contacts  vs  cp names.dat && sync
# then each one's peak memory (GNU time, the program itself) at 1x, 10x and 100x the smallest
# file, as a ratio to 1x. Peers run in the C locale.
# Usage: bench/commands.sh [RECORDS] (default 100000: files of 100k, 1M and 10M records; the
# build and data go to build-bench/). TAVEX_BENCH_RUNS sets the rounds (default 5).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
base=${1:-100000}
runs=${TAVEX_BENCH_RUNS:-5}
bash -c 'source "$1/scripts/lib.sh" && install_missing "${BENCH_PACKAGES[@]}"' _ "$root"

. "$root/bench/lib.sh"
build_targets tavkey tavex
export LC_ALL=C

data=$build/bench-data
mkdir -p "$data"
sizes=("$base" $((base * 10)) $((base * 100)))
for n in "${sizes[@]}"; do
  [ -f "$data/names-$n.dat" ] || "$root/bench/make_names.sh" "$n" "$data/names-$n.dat"
done
contacts=$data/contacts-100.csv
if [ ! -f "$contacts" ]; then
  {
    printf 'Name,Street,City,State,ZIP,Country\r\n'
    for i in $(seq 1 100); do printf 'New Contact %d,%d Bench Road,Testville,IL,6%04d,USA\r\n' "$i" "$i" "$i"; done
  } >"$contacts"
fi
work=$(mktemp -d "$data/run-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/scripts/sample/env.dat" "$work/"

check() { "$build/bin/tavex" -C "$work" --print-to file:/dev/null --check; }
peer_wc() { wc -l "$work/names.dat"; }
export_csv() { (cd "$work" && "$build/bin/tavkey" --export "$work/out.csv"); }
peer_iconv() { iconv -f CP437 -t UTF-8 "$work/names.dat" >"$work/out.txt"; }
import_100() { (cd "$work" && "$build/bin/tavkey" --import "$contacts"); }
peer_cp() { cp "$work/names.dat" "$work/copy.dat" && sync "$work/copy.dat"; }

# timed_rounds NAME-OF-RESTORE CMD... : best and median microseconds of each command by turns,
# the file put back before each command (not timed).
timed_rounds() {
  local restore="$1" i c start
  shift
  local -A times=()
  for ((i = 0; i <= runs; i++)); do
    for c in "$@"; do
      "$restore"
      start=$(now_us)
      "$c" >/dev/null 2>&1 || { echo "failed: $c" >&2; exit 1; }
      ((i > 0)) && times[$c]+="$(($(now_us) - start)) "
    done
  done
  for c in "$@"; do
    echo "$c $(best_and_median "${times[$c]}")"
  done
}

n=${sizes[1]}
restore() { cp "$data/names-$n.dat" "$work/names.dat"; rm -f "$work/names.bak"; }
echo "names.dat of $n records ($(($(stat -c %s "$data/names-$n.dat") / 1000000)) MB), $runs rounds by turns"
declare -A best med
while read -r c b m; do best[$c]=$b; med[$c]=$m; done < <(
  timed_rounds restore check peer_wc export_csv peer_iconv import_100 peer_cp)
for pair in "check peer_wc tavex --check:wc -l" "export_csv peer_iconv tavkey --export:iconv" \
  "import_100 peer_cp tavkey --import 100:cp && sync"; do
  read -r ours peer words <<<"$pair"
  printf '  %-22s %8s ms (median %8s)  %-12s %8s ms (median %8s)  %sx best, %sx median\n' \
    "${words%%:*}" "$(ms "${best[$ours]}")" "$(ms "${med[$ours]}")" "${words#*:}" \
    "$(ms "${best[$peer]}")" "$(ms "${med[$peer]}")" "$(ratio "${best[$ours]}" "${best[$peer]}")" \
    "$(ratio "${med[$ours]}" "${med[$peer]}")"
done

echo "peak memory (KiB) at 1x, 10x, 100x records, and the ratio of 100x to 1x:"
for c in check export_csv import_100; do
  line="  $(printf '%-12s' "$c")"
  first=""
  for n in "${sizes[@]}"; do
    restore
    kib=$(cd "$work" && case $c in
      check) max_rss_kb "$build/bin/tavex" -C "$work" --print-to file:/dev/null --check ;;
      export_csv) max_rss_kb "$build/bin/tavkey" --export "$work/out.csv" ;;
      import_100) max_rss_kb "$build/bin/tavkey" --import "$contacts" ;;
    esac)
    [ -n "$first" ] || first=$kib
    line+=" $(printf '%9s' "$kib")"
  done
  echo "$line   $(ratio "$kib" "$first")x"
done
