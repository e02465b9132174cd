#!/usr/bin/env bash
# Times the demo's build from a clean folder: the programs alone, as scripts/demo.sh builds them
# now (build_programs in scripts/lib.sh), against the whole Release build with every test and
# benchmark, as it built before. Both run on the same CPUs (two by default, so -j2), by turns.
# Usage: bench/demo_build.sh [RUNS]   (default 3; CPUS=0,1 picks the CPUs; builds in
# build-bench-demo/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
cpus=${CPUS:-0,1}
work=$root/build-bench-demo
# shellcheck source=../scripts/lib.sh
source "$root/scripts/lib.sh"

# The old demo build: configure and build everything.
whole_build() {
  cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=Release >"$1.log" 2>&1 &&
    cmake --build "$1" -j"$(nproc)" >>"$1.log" 2>&1
}

# Seconds one build takes from an empty folder, pinned to the CPUs.
time_build() {
  local kind="$1" dir="$work/$1" start end
  rm -rf "$dir"
  start=$(date +%s.%N)
  if [ "$kind" = programs ]; then
    taskset -c "$cpus" bash -c "root='$root'; source '$root/scripts/lib.sh'; build_programs '$dir'" \
      >/dev/null
  else
    taskset -c "$cpus" bash -c "root='$root'; $(declare -f whole_build); whole_build '$dir'"
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }' 
}

# min and median of the numbers on stdin
summary() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f %.1f", v[1], v[int((NR + 1) / 2)] }'; }

mkdir -p "$work"
jobs=$(taskset -c "$cpus" nproc)
programs=()
whole=()
for ((i = 1; i <= runs; i++)); do
  programs+=("$(time_build programs)")
  whole+=("$(time_build whole)")
  echo "run $i: programs ${programs[-1]} s, whole build ${whole[-1]} s" >&2
done
read -r p_min p_med <<<"$(printf '%s\n' "${programs[@]}" | summary)"
read -r w_min w_med <<<"$(printf '%s\n' "${whole[@]}" | summary)"
echo "demo build from a clean folder on CPUs $cpus (-j$jobs), $runs runs each, by turns"
printf '%-34s %8s %8s\n' "" "min s" "median s"
printf '%-34s %8s %8s\n' "programs alone (demo.sh now)" "$p_min" "$p_med"
printf '%-34s %8s %8s\n' "whole build (demo.sh before)" "$w_min" "$w_med"
awk -v a="$p_min" -v b="$w_min" -v c="$p_med" -v d="$w_med" \
  'BEGIN { printf "ratio now/before: %.2f (min), %.2f (median)\n", a / b, c / d }' 
