#!/usr/bin/env bash
# Times tavex-envelope drawing one envelope job (PDF, and PNG at 150 dpi) against poppler
# drawing the same envelope's PDF (pdftoppm to PNG at 150 dpi, pdftotext), taken by turns;
# then a stream of 100 jobs to show the cost of each envelope past the start-up, and the peak
# memory of one job and of 100, which must stay close (bounded memory).
# Usage: bench/envelope.sh   (the build goes to build-bench/; TAVEX_BENCH_RUNS, default 11)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
runs=${TAVEX_BENCH_RUNS:-11}

mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" --target tavex-envelope -j "$(($(nproc) < 8 ? $(nproc) : 8))"; } \
  >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi
envelope=$build/bin/tavex-envelope
for tool in pdftoppm pdftotext /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (poppler-utils, time)" >&2; exit 1; }
done

data=$build/bench-envelope
mkdir -p "$data"
cd "$data"
# The job the search program sends for the sample record, with the sample env.dat.
job() {
  printf '\033(s1P\r\n\033(s4101T\r\n\033&l1O\r\n'
  printf '\r\n%.0s' 1 2 3 4 5 6
  printf '\033&a 40 L\r\nJOHN A. SMITH\r\n123 MAIN STREET\r\nAPT 4B\r\nSPRINGFIELD, IL 62704\r\n\r\n'
  printf '\033&l0H\r\n\033E\r\n'
}
job >one.pcl
for _ in $(seq 100); do job; done >hundred.pcl
"$envelope" one.pcl -o one.pdf

now_us() { echo "${EPOCHREALTIME/./}"; }
# Runs the commands by turns (separated by ::), a warm-up round first, and prints the best and
# the median wall time of each in microseconds.
by_turns() {
  local -a cmds=() cur=()
  local arg
  for arg in "$@"; do
    if [ "$arg" = "::" ]; then cmds+=("${cur[*]@Q}"); cur=(); else cur+=("$arg"); fi
  done
  cmds+=("${cur[*]@Q}")
  local -A times=()
  local i c start
  for ((i = 0; i <= runs; i++)); do
    for c in "${!cmds[@]}"; do
      start=$(now_us)
      eval "${cmds[$c]}" >/dev/null 2>&1
      ((i > 0)) && times[$c]+="$(($(now_us) - start)) "
    done
  done
  for c in "${!cmds[@]}"; do
    local sorted
    sorted=$(tr ' ' '\n' <<<"${times[$c]}" | grep . | sort -n)
    echo "$(head -1 <<<"$sorted") $(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")"
  done
}
ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
max_rss_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

mapfile -t t < <(by_turns "$envelope" one.pcl -o out.pdf :: "$envelope" one.pcl -o out.png \
  :: pdftoppm -r 150 -png -singlefile one.pdf peer :: pdftotext one.pdf peer.txt)
read -r pdf_best pdf_med <<<"${t[0]}"
read -r png_best png_med <<<"${t[1]}"
read -r ppm_best ppm_med <<<"${t[2]}"
read -r txt_best txt_med <<<"${t[3]}"
echo "one envelope, best and median of $runs runs, taken by turns:"
printf "  %-34s %6s ms (median %6s)\n" "tavex-envelope -o out.pdf" "$(ms "$pdf_best")" "$(ms "$pdf_med")" \
  "tavex-envelope -o out.png (150 dpi)" "$(ms "$png_best")" "$(ms "$png_med")" \
  "pdftoppm -r 150 -png (peer)" "$(ms "$ppm_best")" "$(ms "$ppm_med")" \
  "pdftotext (peer)" "$(ms "$txt_best")" "$(ms "$txt_med")"
echo "  ratio PDF / pdftoppm $(ratio "$pdf_best" "$ppm_best") (median $(ratio "$pdf_med" "$ppm_med")), " \
  "PNG / pdftoppm $(ratio "$png_best" "$ppm_best") (median $(ratio "$png_med" "$ppm_med")), " \
  "PDF / pdftotext $(ratio "$pdf_best" "$txt_best") (median $(ratio "$pdf_med" "$txt_med"))"

mapfile -t h < <(by_turns "$envelope" hundred.pcl -o hundred.pdf :: "$envelope" one.pcl -o out.pdf)
read -r many_best many_med <<<"${h[0]}"
read -r one_best _ <<<"${h[1]}"
echo "100 jobs in one stream to a 100-page PDF: $(ms "$many_best") ms (median $(ms "$many_med")):" \
  "$(awk -v a="$many_best" -v b="$one_best" 'BEGIN { printf "%.2f", (a - b) / 99 / 1000 }') ms" \
  "for each envelope past the first"
echo "max RSS: one job to PDF $(max_rss_kb "$envelope" one.pcl -o out.pdf) KiB," \
  "to PNG $(max_rss_kb "$envelope" one.pcl -o out.png) KiB; 100 jobs to PDF" \
  "$(max_rss_kb "$envelope" hundred.pcl -o hundred.pdf) KiB; pdftoppm" \
  "$(max_rss_kb pdftoppm -r 150 -png -singlefile one.pdf peer) KiB"
