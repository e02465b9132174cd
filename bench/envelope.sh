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

. "$root/bench/lib.sh"
build_targets tavex-envelope
envelope=$build/bin/tavex-envelope
for tool in pdftoppm pdftotext /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (poppler-utils, time)" >&2; exit 1; }
done

data=$build/bench-envelope
mkdir -p "$data"
cd "$data"
sample_job >one.pcl
for _ in $(seq 100); do sample_job; done >hundred.pcl
"$envelope" one.pcl -o one.pdf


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
