#!/usr/bin/env bash
# The commands that read all of names.dat or a whole contact file without a terminal, each
# against the peer that reads the same bytes once, by turns (a warming round first), best and
# median, on names.dat of 10x and 100x the smallest file:
#   tavex --check                        vs  wc -l
#   tavkey --export in each format       vs  iconv -f CP437 -t UTF-8
#     (Google CSV, Thunderbird CSV, vCard 3.0 and 4.0, abook)
#   tavkey --import of 100 new contacts  vs  cp names.dat && sync
# and, on the smallest number of contacts and 10x that (100k and 1M by default), into an empty
# folder:
#   tavkey --import FILE.vcf, FILE.csv   vs  iconv -f UTF-8 -t CP437//TRANSLIT
# then each one's peak memory (GNU time, the program itself) at 1x, 10x and 100x the smallest
# file (contacts: a tenth of that, 1x and 10x), and that of TAVKEY's S screen (VmHWM of the
# program on a pseudo-terminal, up to the drawing of the first record), as a ratio to 1x.
# Peers run in the C locale.
# Usage: bench/commands.sh [RECORDS [SHAPE]] (default 100000: files of 100k, 1M and 10M records
# of make_names.sh's SHAPE, plain unless given; the build and data go to build-bench/). TAVEX_BENCH_RUNS sets the rounds (default 5);
# TAVEX_BENCH_ONLY the parts to run, of: check export import contacts screen (default all).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
base=${1:-100000}
shape=${2:-plain}
runs=${TAVEX_BENCH_RUNS:-5}
only=" ${TAVEX_BENCH_ONLY:-check export import contacts screen} "
wants() { [[ "$only" == *" $1 "* ]]; }
bash -c 'source "$1/scripts/lib.sh" && install_missing "${BENCH_PACKAGES[@]}"' _ "$root"

. "$root/bench/lib.sh"
build_targets tavkey tavex
export LC_ALL=C

data=$build/bench-data
mkdir -p "$data"
sizes=("$base" $((base * 10)) $((base * 100)))
names_of() { [ "$shape" = plain ] && echo "$data/names-$1.dat" || echo "$data/names-$1-$shape.dat"; }
for n in "${sizes[@]}"; do
  [ -f "$(names_of "$n")" ] || "$root/bench/make_names.sh" "$n" "$(names_of "$n")" "$shape"
done
contacts=$data/contacts-100.csv
if [ ! -f "$contacts" ]; then
  {
    printf 'Name,Street,City,State,ZIP,Country\r\n'
    for i in $(seq 1 100); do printf 'New Contact %d,%d Bench Road,Testville,IL,6%04d,USA\r\n' "$i" "$i" "$i"; done
  } >"$contacts"
fi
few=$((base / 10))
card_sizes=("$few" "$base" $((base * 10)))
for n in "${card_sizes[@]}"; do
  [ -f "$data/cards-$n.vcf" ] || make_cards "$n" "$data/cards-$n.vcf"
  [ -f "$data/rows-$n.csv" ] || make_rows "$n" "$data/rows-$n.csv"
done

work=$(mktemp -d "$data/run-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/scripts/sample/env.dat" "$work/"

check() { "$build/bin/tavex" -C "$work" --print-to file:/dev/null --check; }
peer_wc() { wc -l "$work/names.dat"; }
export_csv() { (cd "$work" && "$build/bin/tavkey" --export "$work/out.csv"); }
export_thunderbird() {
  (cd "$work" && "$build/bin/tavkey" --export "$work/out.csv" --csv-columns thunderbird)
}
export_vcard3() { (cd "$work" && "$build/bin/tavkey" --export "$work/out.vcf"); }
export_vcard4() { (cd "$work" && "$build/bin/tavkey" --export "$work/out.vcf" --vcard-version 4.0); }
export_abook() { (cd "$work" && "$build/bin/tavkey" --export "$work/out.abook"); }
exports=(export_csv export_thunderbird export_vcard3 export_vcard4 export_abook)
peer_iconv() { iconv -f CP437 -t UTF-8 "$work/names.dat" >"$work/out.txt"; }
import_100() { (cd "$work" && "$build/bin/tavkey" --import "$contacts"); }
peer_cp() { cp "$work/names.dat" "$work/copy.dat" && sync "$work/copy.dat"; }
cards=$data/cards-${card_sizes[2]}.vcf
rows=$data/rows-${card_sizes[2]}.csv
into_empty() { rm -rf "$work/empty" && mkdir "$work/empty" && cd "$work/empty"; }
import_vcf() { (into_empty && "$build/bin/tavkey" --import "$cards"); }
peer_iconv_vcf() { iconv -f UTF-8 -t CP437//TRANSLIT "$cards" >"$work/out.txt"; }
import_csv() { (into_empty && "$build/bin/tavkey" --import "$rows"); }
peer_iconv_csv() { iconv -f UTF-8 -t CP437//TRANSLIT "$rows" >"$work/out.txt"; }

restore() { cp "$(names_of "$n")" "$work/names.dat"; rm -f "$work/names.bak"; }
report() {
  local pair ours peer words
  for pair in "$@"; do
    read -r ours peer words <<<"$pair"
    printf '  %-24s %8s ms (median %8s)  %-14s %8s ms (median %8s)  %sx best, %sx median\n' \
      "${words%%:*}" "$(ms "${best[$ours]}")" "$(ms "${med[$ours]}")" "${words#*:}" \
      "$(ms "${best[$peer]}")" "$(ms "${med[$peer]}")" "$(ratio "${best[$ours]}" "${best[$peer]}")" \
      "$(ratio "${med[$ours]}" "${med[$peer]}")"
  done
}
declare -A best med
timed=() pairs=() measured=()
wants check && timed+=(check peer_wc) pairs+=("check peer_wc tavex --check:wc -l") measured+=(check)
wants export && timed+=("${exports[@]}" peer_iconv) measured+=("${exports[@]}") \
  pairs+=("export_csv peer_iconv --export .csv:iconv"
    "export_thunderbird peer_iconv --export thunderbird:iconv"
    "export_vcard3 peer_iconv --export .vcf 3.0:iconv"
    "export_vcard4 peer_iconv --export .vcf 4.0:iconv"
    "export_abook peer_iconv --export .abook:iconv")
wants import && timed+=(import_100 peer_cp) pairs+=("import_100 peer_cp tavkey --import 100:cp && sync") \
  measured+=(import_100)
for n in "${sizes[1]}" "${sizes[2]}"; do
  ((${#timed[@]})) || break
  echo "names.dat of $n records, $shape ($(($(stat -c %s "$(names_of "$n")") / 1000000)) MB), $runs rounds by turns"
  while read -r c b m; do best[$c]=$b; med[$c]=$m; done < <(timed_rounds restore "${timed[@]}")
  report "${pairs[@]}"
done
nothing() { :; }
wants contacts && for n in "${card_sizes[1]}" "${card_sizes[2]}"; do
  cards=$data/cards-$n.vcf
  rows=$data/rows-$n.csv
  echo "$n contacts into an empty folder ($(($(stat -c %s "$cards") / 1000000)) MB of vCards," \
    "$(($(stat -c %s "$rows") / 1000000)) MB of CSV), $runs rounds by turns"
  while read -r c b m; do best[$c]=$b; med[$c]=$m; done < <(
    timed_rounds nothing import_vcf peer_iconv_vcf import_csv peer_iconv_csv)
  report "import_vcf peer_iconv_vcf tavkey --import .vcf:iconv" \
    "import_csv peer_iconv_csv tavkey --import .csv:iconv"
done

echo "peak memory (KiB) at 1x, 10x, 100x records, and the ratio of 100x to 1x:"
for c in "${measured[@]}"; do
  line="  $(printf '%-18s' "$c")"
  first=""
  for n in "${sizes[@]}"; do
    restore
    kib=$(cd "$work" && case $c in
      check) max_rss_kb "$build/bin/tavex" -C "$work" --print-to file:/dev/null --check ;;
      export_csv) max_rss_kb "$build/bin/tavkey" --export "$work/out.csv" ;;
      export_thunderbird)
        max_rss_kb "$build/bin/tavkey" --export "$work/out.csv" --csv-columns thunderbird ;;
      export_vcard3) max_rss_kb "$build/bin/tavkey" --export "$work/out.vcf" ;;
      export_vcard4) max_rss_kb "$build/bin/tavkey" --export "$work/out.vcf" --vcard-version 4.0 ;;
      export_abook) max_rss_kb "$build/bin/tavkey" --export "$work/out.abook" ;;
      import_100) max_rss_kb "$build/bin/tavkey" --import "$contacts" ;;
    esac)
    [ -n "$first" ] || first=$kib
    line+=" $(printf '%9s' "$kib")"
  done
  echo "$line   $(ratio "$kib" "$first")x"
done
for kind in vcf csv; do
  wants contacts || break
  line="  $(printf '%-18s' "import_$kind")"
  first=""
  for n in "${card_sizes[@]}"; do
    file=$data/cards-$n.vcf
    [ "$kind" = vcf ] || file=$data/rows-$n.csv
    kib=$(into_empty && max_rss_kb "$build/bin/tavkey" --import "$file")
    [ -n "$first" ] || first=$kib
    line+=" $(printf '%9s' "$kib")"
  done
  echo "$line   $(ratio "$kib" "$first")x  (${card_sizes[*]} contacts)"
done
wants screen || exit 0
line="  $(printf '%-18s' "S screen")"
first=""
for n in "${sizes[@]}"; do
  restore
  kib=$(PYTHONPATH="$root/bench" python3 - "$build/bin/tavkey" "$work" <<'PY'
import sys

import pty_session

s = pty_session.Session(sys.argv[1], sys.argv[2], {"TERM": "xterm-256color"})
s.wait_for("Enter a letter")
s.send("S")
s.wait_for("The first name of names.dat")
print(s.finish()[1])
PY
)
  [ -n "$first" ] || first=$kib
  line+=" $(printf '%9s' "$kib")"
done
echo "$line   $(ratio "$kib" "$first")x"
