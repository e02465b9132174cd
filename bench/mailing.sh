#!/usr/bin/env bash
# Times tavex mail: 10,000 labels (Avery 5160) drawn as a PDF and sent as PCL to a file, each
# against the same number of envelopes by the same path, taken by turns; then the peak memory
# of the program itself (its rusage through GNU time) for label mailings of 1,000, 10,000 and
# 40,000, which must stay close: a page is drawn, written and dropped.
# Usage: bench/mailing.sh   (the build goes to build-bench/; TAVEX_BENCH_RUNS, default 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
runs=${TAVEX_BENCH_RUNS:-5}

. "$root/bench/lib.sh"
build_targets tavex tavex_printer_module
tavex=$build/bin/tavex
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (time)" >&2; exit 1; }

data=$build/bench-mailing
mkdir -p "$data/home"
cd "$data"
export HOME=$data/home XDG_CONFIG_HOME=$data/home/config
sample_env() { printf 'PROPORTIONAL\r\n6\r\n40\r\n'; }
names() {
  awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++)
    printf "PERSON NUMBER %d,%d MAIN STREET,APT %d,\"SPRINGFIELD, IL 62704\",USA\r\n", i, i, i % 90 }'
}
for n in 1000 10000 40000; do
  mkdir -p "n$n"
  names "$n" >"n$n/names.dat"
  sample_env >"n$n/env.dat"
done

mail() { "$tavex" -C n10000 mail "$@"; }
mapfile -t t < <(by_turns mail labels --all --sheet 5160 --pdf labels.pdf \
  :: mail envelopes --all --pdf envelopes.pdf \
  :: mail labels --all --sheet 5160 --to file:labels.pcl \
  :: mail envelopes --all --to file:envelopes.pcl)
rm -f labels.pcl envelopes.pcl
read -r lpdf _ <<<"${t[0]}"
read -r epdf _ <<<"${t[1]}"
read -r lpcl _ <<<"${t[2]}"
read -r epcl _ <<<"${t[3]}"

rss() {
  rm -f out.pcl
  max_rss_kb "$tavex" -C "$1" mail "${@:2}"
}
l_pdf=$(rss n10000 labels --all --sheet 5160 --pdf m.pdf)
e_pdf=$(rss n10000 envelopes --all --pdf m.pdf)
l_pcl=$(rss n10000 labels --all --sheet 5160 --to file:out.pcl)
e_pcl=$(rss n10000 envelopes --all --to file:out.pcl)

echo "10,000 records, best of $runs (wall time; peak memory of tavex itself):"
printf '  labels to PDF    %8s ms  %6s KiB   (%s sheets)\n' "$(ms "$lpdf")" "$l_pdf" \
  "$(pdfinfo labels.pdf | awk '/^Pages/ { print $2 }')"
printf '  envelopes to PDF %8s ms  %6s KiB   labels/envelopes: time %s, memory %s\n' \
  "$(ms "$epdf")" "$e_pdf" "$(ratio "$lpdf" "$epdf")" "$(ratio "$l_pdf" "$e_pdf")"
printf '  labels to PCL    %8s ms  %6s KiB\n' "$(ms "$lpcl")" "$l_pcl"
printf '  envelopes to PCL %8s ms  %6s KiB   labels/envelopes: time %s, memory %s\n' \
  "$(ms "$epcl")" "$e_pcl" "$(ratio "$lpcl" "$epcl")" "$(ratio "$l_pcl" "$e_pcl")"
echo "Peak memory of a labels PDF as the mailing grows:"
for n in 1000 10000 40000; do
  printf '  %6d labels  %6s KiB\n' "$n" "$(rss "n$n" labels --all --sheet 5160 --pdf m.pdf)"
done
rm -f m.pdf out.pcl labels.pdf envelopes.pdf
