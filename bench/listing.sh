#!/bin/sh
# Drives the real tavfind in a pseudo-terminal to its full listing (choice F) on generated
# names files (bench/make_names.sh) of 200k, 2M and 10M records, and compares the time from
# the F key to the first page, round by round, with `wc -l` on the same file (C locale).
# Prints the minimum and median of RUNS rounds (after one that warms the page cache) and the
# program's own peak memory at the first page.
# Usage: bench/listing.sh [path/to/tavfind] [RUNS]   (build/bin/tavfind, 7)
# TAVEX_BENCH_NO_10M=1 leaves out the 10M-record file (about 850 MB).
# TAVEX_BENCH_SIZES="1000000 10000000" times these sizes instead.
# TAVEX_BENCH_BEFORE=path/to/another/tavfind times that one too, in the same rounds by turns.
# TAVEX_BENCH_MENU_WAIT=SECONDS also times F typed that long after the menu shows (a user
# reading it), when the listing's reading done while the menu waits has had its time.
# Measure a Release build: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bash -c 'source "$1/scripts/lib.sh" && install_missing "${BENCH_PACKAGES[@]}"' _ "$here"
tavfind=$(realpath "${1:-$here/build/bin/tavfind}")
runs=${2:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/listing-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

sizes="200000 2000000"
[ "${TAVEX_BENCH_NO_10M:-}" = 1 ] || sizes="$sizes 10000000"
sizes=${TAVEX_BENCH_SIZES:-$sizes}
before=${TAVEX_BENCH_BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")
for n in $sizes; do
  mkdir -p "$work/$n"
  "$here/bench/make_names.sh" "$n" "$work/$n/names.dat"
done

PYTHONPATH="$here/bench" LC_ALL=C TAVEX_BENCH_BEFORE="$before" python3 - "$tavfind" "$work" "$runs" $sizes <<'PY'
import os, statistics, subprocess, sys, time

import pty_session

tavfind, work, runs, sizes = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
menu_wait = float(os.environ.get("TAVEX_BENCH_MENU_WAIT") or 0)
programs = [("F to page one", tavfind, 0.0)]
if os.environ.get("TAVEX_BENCH_BEFORE"):
    programs.append(("  before", os.environ["TAVEX_BENCH_BEFORE"], 0.0))
if menu_wait > 0:
    programs += [(f"{label} after {menu_wait:g} s", path, menu_wait) for label, path, _ in programs]


def listing(program, cwd, wait):
    s = pty_session.Session(program, cwd, {"TERM": "xterm-256color"})
    s.wait_for("Enter a letter A-F")
    if wait:
        time.sleep(wait)
    t = s.send("f")
    t = s.wait_for("Press any key to continue") - t
    return t, s.finish()[1]


def wc(cwd):
    t = time.perf_counter()
    subprocess.run(["wc", "-l", "names.dat"], cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t


def ms(xs):
    return f"min {min(xs) * 1000:8.1f} ms  median {statistics.median(xs) * 1000:8.1f} ms"


for n in sizes:
    cwd = os.path.join(work, n)
    listing(tavfind, cwd, 0), wc(cwd)  # warms the page cache
    f_times, peaks = [[] for _ in programs], [[] for _ in programs]
    wc_times = []
    for _ in range(runs):
        for k, (_, program, wait) in enumerate(programs):
            t, peak = listing(program, cwd, wait)
            f_times[k].append(t)
            peaks[k].append(peak)
        wc_times.append(wc(cwd))
    mb = os.path.getsize(os.path.join(cwd, "names.dat")) / 1e6
    print(f"{int(n):>9} records, {mb:.0f} MB, {runs} interleaved rounds")
    for k, (label, _, _) in enumerate(programs):
        print(f"  {label:<26} {ms(f_times[k])}   peak {max(peaks[k]) // 1024} MiB "
              f"({max(peaks[k])} KiB)   ratio to wc -l {min(f_times[k]) / min(wc_times):6.2f} "
              f"(min) {statistics.median(f_times[k]) / statistics.median(wc_times):6.2f} (median)")
    print(f"  {'wc -l':<26} {ms(wc_times)}")
PY
