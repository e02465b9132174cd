#!/usr/bin/env bash
# The peak memory of tavex-envelope (its own rusage, through GNU time) on the two largest jobs
# it takes, just under its 16 MiB input cap: 8 Mi pages of one letter and a form feed, and
# 3.3 M small jobs of one letter each; as PDF and as PNG, each as a ratio to a one-page job.
# A page is read, drawn, written and dropped, so the ratios stay near 1.
# Usage: bench/envelope_memory.sh   (the build goes to build-bench/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}

. "$root/bench/lib.sh"
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }
build_targets tavex-envelope
envelope=$build/bin/tavex-envelope

data=$build/bench-envelope-memory
mkdir -p "$data"
cd "$data"
sample_job >one.pcl
python3 - <<'PY'
with open("form_feeds.pcl", "wb") as out:
    out.write(b"A\f" * (8 << 20))
with open("small_jobs.pcl", "wb") as out:
    out.write(b"A\r\n\x1bE" * 3300000)
PY

seconds() {
  local start end
  start=$(now_us)
  "$@" 2>/dev/null
  end=$(now_us)
  ms "$((end - start))"
}

echo "peak memory of tavex-envelope (KiB), and as a ratio to the one-page job:"
for kind in pdf png; do
  base=$(max_rss_kb "$envelope" one.pcl -o "out.$kind")
  printf "  %-44s %8s KiB\n" "one page, $(stat -c %s one.pcl) bytes, -o out.$kind" "$base"
  for job in form_feeds small_jobs; do
    peak=$(max_rss_kb "$envelope" "$job.pcl" -o "out.$kind")
    printf "  %-44s %8s KiB  ratio %s  (%s ms)\n" "$job.pcl, $(stat -c %s "$job.pcl") bytes, -o out.$kind" \
      "$peak" "$(ratio "$peak" "$base")" "$(seconds "$envelope" "$job.pcl" -o "out.$kind")"
  done
done
