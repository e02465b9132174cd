#!/bin/sh
# Drives the real tavfind in a pseudo-terminal on a generated names file (bench/make_names.sh,
# quoted fields included) and compares it, round by round, with the plain tools doing the same
# scan in the C locale:
#   start-up (count the lines, show the category menu)        vs  wc -l
#   a search of the names that matches nothing                vs  grep -c -i, grep -c -i -F, rg -c -i
#   a search of the names for a text in every address line 1  vs  grep -c -i, rg -c -i
# and the start-up on an empty names.dat (exec, libraries, terminal set-up, first menu), which
# the start-up count includes.
# Each figure is the minimum and the median of RUNS rounds (after one round that warms the
# page cache); then the peak memory of a search on 200k, RECORDS and 10M records.
# Usage: bench/tavfind.sh [path/to/tavfind] [RECORDS] [RUNS] [SHAPE]
#        (build/bin/tavfind, 2000000, 9, plain; SHAPE as in bench/make_names.sh)
# TAVEX_BENCH_NO_10M=1 leaves out the 10M-record file (about 850 MB).
# TAVEX_BENCH_BEFORE=path/to/another/tavfind times that one's start-up count and searches too,
# by turns in the same rounds (an earlier build, for a before and after).
# TAVEX_BENCH_ONLY=count times the start-up counts alone.
# Measure a Release build: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bash -c 'source "$1/scripts/lib.sh" && install_missing "${BENCH_PACKAGES[@]}"' _ "$here"
tavfind=$(realpath "${1:-$here/build/bin/tavfind}")
records=${2:-2000000}
runs=${3:-9}
shape=${4:-plain}
before=${TAVEX_BENCH_BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")
work=$(mktemp -d "${TMPDIR:-/tmp}/tavfind-bench-XXXXXX")
export work
trap 'rm -rf "$work"' EXIT

sizes="200000 $records"
[ "${TAVEX_BENCH_NO_10M:-}" = 1 ] || sizes="$sizes 10000000"
for n in $sizes; do
  mkdir -p "$work/$n" "$work/empty"
  : >"$work/empty/names.dat"
  [ -f "$work/$n/names.dat" ] || "$here/bench/make_names.sh" "$n" "$work/$n/names.dat" "$shape"
done
# Written back, dropped from the page cache and read back in: pages cached as the file was
# written read about half as fast as those read in, for tavfind and the peers alike.
sync
python3 - $sizes <<'PY'
import os, sys
for n in sys.argv[1:]:
    fd = os.open(os.path.join(os.environ["work"], n, "names.dat"), os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    while os.read(fd, 1 << 20):
        pass
    os.close(fd)
PY

PYTHONPATH="$here/bench" python3 - "$tavfind" "$work" "$records" "$runs" "$sizes" "$shape" \
  "$before" "${TAVEX_BENCH_ONLY:-}" <<'PY'
import os, random, statistics, sys, time

from pty_session import Session, spawn_on_pty

tavfind, work, records, runs, sizes, shape, before, only = sys.argv[1:9]
records, runs = int(records), int(runs)
NO_MATCH = "QQXQJZ"  # in no record
COMMON = "STREET"    # in every address line 1, in no name
C = dict(os.environ, LC_ALL="C", LANG="C")


class Tavfind(Session):
    def __init__(self, cwd, program=None):
        super().__init__(program or tavfind, cwd, dict(TERM="xterm-256color", LANG="C.UTF-8",
                                                       LC_ALL="C.UTF-8"))

    def search(self, text):
        self.send("a")
        self.wait_for("Partial name OK")
        t = self.send(text + "\r")
        return self.wait_for("END OF DATA") - t

    def leave(self):
        status, rss = self.finish("n")
        if status != 0:
            raise SystemExit("tavfind failed")
        return rss


def tavfind_session(cwd, text, program=None):
    s = Tavfind(cwd, program)
    count = s.wait_for("Enter a letter A-F") - s.start
    search = s.search(text)
    return count, search, s.leave()


def startup_count(cwd, program):
    s = Tavfind(cwd, program)
    count = s.wait_for("Enter a letter A-F") - s.start
    s.finish()
    return count


def tavfind_round(cwd, program=None):
    # A search of its own for each text: a menu drawn again over itself sends nothing to wait for.
    count, none, rss = tavfind_session(cwd, NO_MATCH, program)
    common = tavfind_session(cwd, COMMON, program)[1]
    return count, none, common, rss


def timed(cmd, cwd):
    """A peer started as tavfind is, on a pty of its own, until it has ended: both pay the
    same for the fork and the exec. Its output goes to the pty, not /dev/null, where GNU grep
    would stop at the first match."""
    t = time.perf_counter()
    pid, fd = spawn_on_pty(cmd, cwd, C)
    while True:
        try:
            if not os.read(fd, 65536):
                break
        except OSError:
            break
    os.waitpid(pid, 0)
    elapsed = time.perf_counter() - t
    os.close(fd)
    return elapsed


peers = {
    "wc -l": ["wc", "-l", "names.dat"],
    "grep -c -i": ["grep", "-c", "-i", NO_MATCH, "names.dat"],
    "grep -c -i -F": ["grep", "-c", "-i", "-F", NO_MATCH, "names.dat"],
    "rg -c -i": ["rg", "-c", "-i", NO_MATCH, "names.dat"],
    "grep -c -i (common)": ["grep", "-c", "-i", COMMON, "names.dat"],
    "rg -c -i (common)": ["rg", "-c", "-i", COMMON, "names.dat"],
}
order = random.Random(7)
if only == "count":
    # The start-up counts at every size, this build's and the one before's, against wc -l.
    for n in sizes.split():
        cwd = os.path.join(work, n)
        counts = {k: [] for k in ["count", "before", "wc -l"]}
        jobs = [lambda: {"count": startup_count(cwd, tavfind)},
                lambda: {"wc -l": timed(peers["wc -l"], cwd)}]
        if before:
            jobs.append(lambda: {"before": startup_count(cwd, before)})
        for i in range(runs + 1):
            got = {}
            for job in order.sample(jobs, len(jobs)):
                got.update(job())
            if i > 0:
                for k, v in got.items():
                    counts[k].append(v)
        print(f"{int(n):>9} records ({shape}), {runs} rounds, load {os.getloadavg()[0]:.1f}")
        for k in ["count", "before", "wc -l"]:
            xs, ws = counts[k], counts["wc -l"]
            if xs:
                print(f"  {k:7} {min(xs) * 1000:7.2f} ms (median {statistics.median(xs) * 1000:7.2f})"
                      f"   {min(xs) / min(ws):5.2f}x min, "
                      f"{statistics.median(xs) / statistics.median(ws):5.2f}x median wc -l")
    sys.exit(0)

big = os.path.join(work, str(records))
ours = ["count", "search", "common", "empty"]
times = {k: [] for k in [*ours, *peers, *(f"{k} (before)" for k in ours if before)]}


def measured_round(program, suffix):
    count, none, common, _ = tavfind_round(big, program)
    return {"count" + suffix: count, "search" + suffix: none, "common" + suffix: common}


jobs = [lambda: measured_round(None, ""),
        lambda: {"empty": tavfind_session(os.path.join(work, "empty"), NO_MATCH)[0]}]
if before:
    jobs += [lambda: measured_round(before, " (before)"),
             lambda: {"empty (before)":
                      tavfind_session(os.path.join(work, "empty"), NO_MATCH, before)[0]}]
jobs += [lambda name=name, cmd=cmd: {name: timed(cmd, big)} for name, cmd in peers.items()]
for i in range(runs + 1):
    # In an order of its own each round, so that no command always follows the same one: the
    # same tavfind measured 15 to 30% slower at 200k records right after rg than right after
    # another tavfind.
    got = {}
    for job in order.sample(jobs, len(jobs)):
        got.update(job())
    if i > 0:  # the first round warms the page cache
        for k, v in got.items():
            times[k].append(v)


def ms(k):
    return f"{min(times[k]) * 1000:7.1f} ms (median {statistics.median(times[k]) * 1000:7.1f})"


def ratio(a, b):
    return (f"{min(times[a]) / min(times[b]):5.2f}x min, "
            f"{statistics.median(times[a]) / statistics.median(times[b]):5.2f}x median")


size = os.path.getsize(os.path.join(big, "names.dat")) / 1e6
print(f"names.dat: {records} records ({shape}), {size:.1f} MB; {runs} rounds, peers in the C locale")
for label, ours, peer in [
    ("start-up count", "count", "wc -l"),
    ("no-match search", "search", "grep -c -i"),
    ("", "search", "grep -c -i -F"),
    ("", "search", "rg -c -i"),
    ("common-text search", "common", "grep -c -i (common)"),
    ("", "common", "rg -c -i (common)"),
]:
    print(f"{label:19} {ms(ours)}   {peer:20} {ms(peer)}   {ratio(ours, peer)}")

print(f"{'of which start-up':19} {ms('empty')}   (tavfind on an empty names.dat)")
if before:
    print(f"{'before: count':19} {ms('count (before)')}   {'wc -l':20} {ms('wc -l')}   "
          f"{ratio('count (before)', 'wc -l')}")
    print(f"against {before}, in the same rounds:")
    for label, k in [("start-up count", "count"), ("no-match search", "search"),
                     ("common-text search", "common"), ("empty start-up", "empty")]:
        print(f"{label:19} {ms(k)}   {'before':20} {ms(k + ' (before)')}   {ratio(k, k + ' (before)')}")

for n in sizes.split():
    rss = tavfind_session(os.path.join(work, n), NO_MATCH)[2]
    print(f"peak memory, {int(n):>9} records: {rss} KiB")
PY
