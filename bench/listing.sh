#!/bin/sh
# Drives the real tavfind in a pseudo-terminal to its full listing (choice F) on generated
# names files (bench/make_names.sh) of 100k, 1M and 10M records, and compares the time from
# the F key to the first page, round by round, with `wc -l` on the same file (C locale): F
# typed 0.3 s after the menu shows, as a person answers it, and F typed the moment it shows,
# before the listing's proof can have finished. Prints the minimum and median of RUNS rounds
# (after one that warms the page cache), and the program's own peak memory at the first page
# with its ratio to the peak at 100k records.
# Usage: bench/listing.sh [path/to/tavfind] [RUNS] [SHAPE]   (build/bin/tavfind, 7, plain; the
# shapes of bench/make_names.sh)
# TAVEX_BENCH_NO_10M=1 leaves out the 10M-record file (about 790 MB).
# TAVEX_BENCH_BEFORE=path/to/another/tavfind times that one too, by turns in the same rounds
# (an earlier build, to compare before and after a change).
# Measure a Release build: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bash -c 'source "$1/scripts/lib.sh" && install_missing "${BENCH_PACKAGES[@]}"' _ "$here"
tavfind=$(realpath "${1:-$here/build/bin/tavfind}")
runs=${2:-7}
shape=${3:-plain}
before=${TAVEX_BENCH_BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")
work=$(mktemp -d "${TMPDIR:-/tmp}/listing-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

sizes="100000 1000000"
[ "${TAVEX_BENCH_NO_10M:-}" = 1 ] || sizes="$sizes 10000000"
for n in $sizes; do
  mkdir -p "$work/$n"
  "$here/bench/make_names.sh" "$n" "$work/$n/names.dat" "$shape"
  # A file changed in the last two seconds is read whole at F; these stand for one that was not.
  touch -d '1 hour ago' "$work/$n/names.dat"
done

SHAPE=$shape PYTHONPATH="$here/bench" LC_ALL=C python3 - "$tavfind" "$work" "$runs" "$before" $sizes <<'PY'
import os, statistics, subprocess, sys, time

import pty_session

tavfind, work, runs, before, sizes = (sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4],
                                      sys.argv[5:])
programs = [("", tavfind)] + ([("before: ", before)] if before else [])


def listing(cwd, pause, program=tavfind):
    s = pty_session.Session(program, cwd, {"TERM": "xterm-256color"})
    s.wait_for("Enter a letter A-F")
    time.sleep(pause)
    t = s.send("f")
    t = s.wait_for("Press any key to continue") - t
    return t, s.finish()[1]


def wc(cwd):
    t = time.perf_counter()
    subprocess.run(["wc", "-l", "names.dat"], cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t


def ms(xs):
    return f"min {min(xs) * 1000:8.1f} ms  median {statistics.median(xs) * 1000:8.1f} ms"


def ratios(xs, ys):
    return (f"ratio to wc -l {min(xs) / min(ys):6.2f} (min) "
            f"{statistics.median(xs) / statistics.median(ys):6.2f} (median)")


base_peak = None
for n in sizes:
    cwd = os.path.join(work, n)
    listing(cwd, 0), wc(cwd)  # warms the page cache
    later, at_once, wc_times, peaks = [[] for _ in programs], [[] for _ in programs], [], []
    for _ in range(runs):
        for k, (_, program) in enumerate(programs):
            t, peak = listing(cwd, 0.3, program)
            later[k].append(t)
            if k == 0:
                peaks.append(peak)
            t, peak = listing(cwd, 0, program)
            at_once[k].append(t)
            if k == 0:
                peaks.append(peak)
        wc_times.append(wc(cwd))
    mb = os.path.getsize(os.path.join(cwd, "names.dat")) / 1e6
    base_peak = base_peak or max(peaks)
    print(f"{int(n):>9} records ({os.environ['SHAPE']}), {mb:.0f} MB, {runs} interleaved rounds")
    for k, (label, _) in enumerate(programs):
        print(f"  {label}F after 0.3 s  {ms(later[k])}   {ratios(later[k], wc_times)}")
        print(f"  {label}F at once      {ms(at_once[k])}   {ratios(at_once[k], wc_times)}")
    print(f"  wc -l          {ms(wc_times)}")
    print(f"  peak {max(peaks)} KiB, {max(peaks) / base_peak:.2f} of the first size's")
PY
