#!/bin/sh
# Drives the real tavfind in a pseudo-terminal on generated names files and compares it with
# the plain tools doing the same scan:
#   start-up (count the lines, show the category menu)  vs  wc -l
#   a search that matches nothing, to the end-of-data question  vs  grep -c -i
#   max RSS of a run on 100k and on 1M records (it should not grow with the file).
# Usage: bench/tavfind.sh [path/to/tavfind] [records]   (defaults: build/bin/tavfind, 1000000)
# Measure a Release build: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release
# The files are generated in a temporary directory and removed afterwards.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
tavfind=$(realpath "${1:-$here/build/bin/tavfind}")
records=${2:-1000000}
small=$((records / 10))
work=$(mktemp -d /tmp/tavfind-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# CR LF lines of five fields; about 70 bytes a record.
generate() {
  awk -v n="$1" 'BEGIN {
    srand(7)
    split("Smith Jones Miller Brown Wilson Taylor Clark Walker Young Allen", last, " ");
    split("Main Oak Elm Pine Maple Cedar Lake Hill Park River", street, " ");
    split("Springfield Riverside Fairview Franklin Greenville Bristol Clinton Salem", town, " ");
    for (i = 1; i <= n; i++)
      printf "Person %d %s,%d %s Street,Apt %d,%s,%05d\r\n", i, last[i % 10 + 1], i % 9000 + 1,
        street[int(rand() * 10) + 1], i % 300, town[i % 8 + 1], i % 100000
  }' > "$2"
}

mkdir "$work/big" "$work/small" "$work/empty"
: > "$work/empty/names.dat"
generate "$records" "$work/big/names.dat"
generate "$small" "$work/small/names.dat"

python3 - "$tavfind" "$work" "$records" "$small" <<'EOF'
import fcntl, os, pty, select, struct, subprocess, sys, termios, time

tavfind, work, records, small = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
NEEDLE = "QQXQJZ"  # in no record


def best(f, runs=5):
    return min(f() for _ in range(runs))


def timed(cmd, cwd):
    def run():
        t = time.perf_counter()
        subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, check=False)
        return time.perf_counter() - t
    return best(run)


class Session:
    """tavfind on the slave side of a 80x25 pty; answers cursor-position queries."""

    def __init__(self, cwd):
        self.start = time.perf_counter()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.environ["TERM"] = "xterm-256color"
            os.execv(tavfind, [tavfind])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.seen = b""

    def wait_for(self, text, timeout=300):
        end = time.perf_counter() + timeout
        while text.encode() not in self.seen:
            left = end - time.perf_counter()
            if left <= 0:
                raise SystemExit(f"timed out waiting for {text!r}")
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    raise SystemExit(f"tavfind ended before {text!r}")
                self.seen += chunk
                if b"\x1b[6n" in chunk:
                    os.write(self.fd, b"\x1b[1;1R")
        return time.perf_counter()

    def send(self, keys):
        self.seen = b""
        os.write(self.fd, keys.encode())
        return time.perf_counter()

    def finish(self):
        self.send("n")
        while True:
            try:
                if not os.read(self.fd, 65536):
                    break
            except OSError:
                break
        _, status, usage = os.wait4(self.pid, 0)
        return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def run_tavfind(cwd):
    s = Session(cwd)
    menu = s.wait_for("Enter a letter A-F") - s.start
    s.send("a")
    s.wait_for("Partial name OK")
    t = s.send(NEEDLE + "\r")
    search = s.wait_for("END OF DATA") - t
    code, rss = s.finish()
    if code != 0:
        raise SystemExit(f"tavfind ended with {code}")
    return menu, search, rss


big = os.path.join(work, "big")
wc = timed(["wc", "-l", "names.dat"], big)
grep = timed(["grep", "-c", "-i", NEEDLE, "names.dat"], big)
runs = [run_tavfind(big) for _ in range(5)]
menu = min(r[0] for r in runs)
search = min(r[1] for r in runs)
rss_big = max(r[2] for r in runs)
bare = min(run_tavfind(os.path.join(work, "empty"))[0] for _ in range(5))
rss_small = max(run_tavfind(os.path.join(work, "small"))[2] for _ in range(2))
size = os.path.getsize(os.path.join(big, "names.dat")) / 1e6

print(f"names.dat: {records} records, {size:.1f} MB (best of 5 runs)")
print(f"start-up to the menu  {menu * 1000:8.1f} ms   wc -l       {wc * 1000:8.1f} ms   "
      f"ratio {menu / wc:5.2f}  (target 1.5)")
print(f"  of which start-up on an empty names.dat (exec, terminal set-up, first draw) "
      f"{bare * 1000:.1f} ms")
print(f"search, no match      {search * 1000:8.1f} ms   grep -c -i  {grep * 1000:8.1f} ms   "
      f"ratio {search / grep:5.2f}  (target 2)")
print(f"max RSS  {small} records: {rss_small} KiB   {records} records: {rss_big} KiB")
EOF
