#!/bin/sh
# Drives the real tavkey and tavfind in a pseudo-terminal on a generated names file and
# compares them with each other and with the plain tools:
#   tavkey start-up to its choices (time, peak memory)  vs  tavfind's start-up count, wc -l
#   tavkey's search to the last record's card           vs  tavfind's search to its card
#   adding one name, from S to the saved notice        vs  echo >> file
#   changing one name, from S to the saved notice      vs  cp file
#   peak memory of tavfind's full listing (choice F, up to its first page)
# Runs are interleaved with their peers; minimum and median of each are printed.
# Usage: bench/tavkey.sh [build/bin] [records] [runs] [shape]
#        (defaults: build/bin, 1000000, 5, plain; shape as in bench/make_names.sh)
# TAVEX_BENCH_ONLY=start times the start-ups alone (tavkey, tavfind, wc -l, and tavkey on an
# empty names.dat: exec, libraries, terminal set-up, first screen). TAVEX_BENCH_BEFORE=DIR times
# the tavkey of another build's bin folder DIR in the same rounds, for a before and after.
# Measure a Release build: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release
# The file is generated in a temporary directory (TMPDIR) and removed afterwards; 10 million
# records take about 800 MB there.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bash -c 'source "$1/scripts/lib.sh" && install_missing "${BENCH_PACKAGES[@]}"' _ "$here"
bin=$(realpath "${1:-$here/build/bin}")
records=${2:-1000000}
runs=${3:-5}
shape=${4:-plain}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavkey-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The records of the shape, then one the searches find last.
"$here/bench/make_names.sh" "$records" "$work/names.dat" "$shape"
printf 'Zed Quimby,1 Last St,Endtown,ZZ,99999\r\n' >>"$work/names.dat"
mkdir "$work/empty"
: >"$work/empty/names.dat"
# Written back, dropped from the page cache and read back in: pages cached as the file was
# written read about half as fast as those read in, for the programs and wc alike.
sync
python3 - "$work/names.dat" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
while os.read(fd, 1 << 20):
    pass
os.close(fd)
PY

PYTHONPATH="$here/bench" python3 - "$bin" "$work" "$records" "$runs" "$shape" \
  "${TAVEX_BENCH_ONLY:-all}" "${TAVEX_BENCH_BEFORE:+$(realpath "$TAVEX_BENCH_BEFORE")}" <<'EOF'
import os, signal, statistics, subprocess, sys, time

import pty_session

bin_dir, work, records, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
shape, only, before = sys.argv[5], sys.argv[6], sys.argv[7]
names = os.path.join(work, "names.dat")


def Session(program, folder=work, programs=bin_dir):
    return pty_session.Session(os.path.join(programs, program), folder, {
        "TERM": "xterm-256color",
        "TAVEX_LPT1": "file:" + os.path.join(work, "printer.out"),
    })


def tavkey_start(folder=work, programs=bin_dir):
    s = Session("tavkey", folder, programs)
    t = s.wait_for("Enter a letter A-D") - s.start
    return t, s.finish("d")[1]


def tavfind_start():
    s = Session("tavfind")
    t = s.wait_for("Enter a letter A-F") - s.start
    return t, s.finish()[1]


def tavkey_add():
    s = Session("tavkey")
    s.wait_for("Enter a letter A-D")
    s.send("a")
    for prompt, value in [("Enter the Name", "Added Person"), ("Address #1", "9 New St"),
                          ("Address #2", "Apt 1"), ("Address #3", "Salem"),
                          ("Address #4", "12345")]:
        s.wait_for(prompt)
        s.send(value + "\r")
    s.wait_for("Enter <S>, <E>, <P>, or <L>")
    t = s.send("s")
    t = s.wait_for("has been added") - t
    s.send(" ")
    s.wait_for("Enter a letter A-D")
    s.finish("d")
    return t


def tavkey_change():
    s = Session("tavkey")
    s.wait_for("Enter a letter A-D")
    s.send("b")
    s.wait_for("Partial name OK")
    s.send("zed quimby\r")
    s.wait_for("Enter <C>, <R>, <N>, or <L>")
    s.send("c")
    for prompt in ["Enter the Name", "Address #1", "Address #2", "Address #3"]:
        s.wait_for(prompt)
        s.send("\r")
    s.wait_for("Address #4")
    s.send("\b\b\b\b\b%05d\r" % (len(timings["change"]) % 100000))
    s.wait_for("Enter <S>, <E>, or <L>")
    t = s.send("s")
    t = s.wait_for("have been saved") - t
    os.kill(s.pid, signal.SIGTERM)
    s.finish()
    return t


def search_to_card(program, menu, choice, card):
    """The time from the search text's Enter to the last record's card."""
    s = Session(program)
    s.wait_for(menu)
    s.send(choice)
    s.wait_for("Partial name OK")
    t = s.send("zed quimby\r")
    t = s.wait_for(card) - t
    s.finish()
    return t


def tavkey_search():
    return search_to_card("tavkey", "Enter a letter A-D", "b", "Enter <C>, <R>, <N>, or <L>")


def tavfind_search():
    return search_to_card("tavfind", "Enter a letter A-F", "a", "Do you wish to <P>rint")


def listing_rss():
    s = Session("tavfind")
    s.wait_for("Enter a letter A-F")
    s.send("f")
    s.wait_for("Press any key to continue")
    return s.finish()[1]


def timed(cmd, **kw):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, **kw)
    return time.perf_counter() - t


def wc_lines():
    return timed(["wc", "-l", names], stdout=subprocess.DEVNULL, env={"LC_ALL": "C"})


def echo_append():
    return timed("echo 'Added Person,9 New St,Apt 1,Salem,12345\r' >> names.dat", shell=True,
                 cwd=work)


def copy_file():
    return timed(["cp", names, names + ".copy"])


timings = {k: [] for k in ["tavkey", "tavfind", "wc", "empty", "before", "before empty",
                           "ksearch", "fsearch", "add", "echo", "change", "cp"]}
rss = {"tavkey": [], "tavfind": [], "listing": []}
# A round that warms the page cache and the programs' own pages, not counted.
tavkey_start(); tavfind_start(); wc_lines(); tavkey_start(os.path.join(work, "empty"))
for _ in range(runs):
    t, m = tavkey_start(); timings["tavkey"].append(t); rss["tavkey"].append(m)
    t, m = tavfind_start(); timings["tavfind"].append(t); rss["tavfind"].append(m)
    timings["wc"].append(wc_lines())
    timings["empty"].append(tavkey_start(os.path.join(work, "empty"))[0])
    if before:
        timings["before"].append(tavkey_start(work, before)[0])
        timings["before empty"].append(tavkey_start(os.path.join(work, "empty"), before)[0])
    if only == "start":
        continue
    timings["ksearch"].append(tavkey_search())
    timings["fsearch"].append(tavfind_search())
    timings["add"].append(tavkey_add())
    timings["echo"].append(echo_append())
    timings["change"].append(tavkey_change())
    timings["cp"].append(copy_file())
for _ in range(min(runs, 2) if only != "start" else 0):
    rss["listing"].append(listing_rss())


def ms(xs):
    return f"min {min(xs) * 1000:9.2f} ms  median {statistics.median(xs) * 1000:9.2f} ms"


def ratio(a, b):
    return f"ratio {min(timings[a]) / min(timings[b]):6.2f} (min) " \
           f"{statistics.median(timings[a]) / statistics.median(timings[b]):6.2f} (median)"


size = os.path.getsize(names) / 1e6
print(f"names.dat: {records} records ({shape}), {size:.1f} MB, {runs} interleaved runs, "
      f"load {os.getloadavg()[0]:.1f}")
print(f"tavkey start-up   {ms(timings['tavkey'])}   peak {max(rss['tavkey']) // 1024} MiB")
print(f"tavfind start-up  {ms(timings['tavfind'])}   peak {max(rss['tavfind']) // 1024} MiB")
print(f"wc -l              {ms(timings['wc'])}")
print(f"  tavkey / tavfind   {ratio('tavkey', 'tavfind')}")
print(f"  tavkey / wc -l     {ratio('tavkey', 'wc')}")
print(f"tavkey start-up on an empty names.dat  {ms(timings['empty'])}")
if before:
    print(f"before: {before}")
    print(f"  tavkey start-up   {ms(timings['before'])}")
    print(f"    / wc -l          {ratio('before', 'wc')}")
    print(f"  on an empty file  {ms(timings['before empty'])}")
if only == "start":
    sys.exit(0)
print(f"tavkey search     {ms(timings['ksearch'])}")
print(f"tavfind search    {ms(timings['fsearch'])}")
print(f"  tavkey / tavfind   {ratio('ksearch', 'fsearch')}")
print(f"add one name      {ms(timings['add'])}")
print(f"echo >> file      {ms(timings['echo'])}")
print(f"  add / echo         {ratio('add', 'echo')}")
print(f"change one name   {ms(timings['change'])}")
print(f"cp file           {ms(timings['cp'])}")
print(f"  change / cp        {ratio('change', 'cp')}")
print(f"tavfind full listing, to the first page: peak {max(rss['listing']) // 1024} MiB")
EOF
