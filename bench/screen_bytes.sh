#!/bin/sh
# Counts the bytes tavfind writes to its terminal for what a user sees most: the first
# category menu (everything from the start, terminal set-up included), one typed character of
# a search text, a record card and a page of the full listing. The real program runs on an
# 80x25 pseudo-terminal (TERM=xterm-256color, UTF-8) on the sample names file.
# Usage: bench/screen_bytes.sh [path/to/tavfind]   (default build/bin/tavfind)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
tavfind=$(realpath "${1:-$here/build/bin/tavfind}")
work=$(mktemp -d "${TMPDIR:-/tmp}/tavfind-bytes-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here/scripts/sample/names.dat" "$here/scripts/sample/env.dat" "$work/"

python3 - "$tavfind" "$work" <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time

tavfind, work = sys.argv[1], sys.argv[2]
QUIET = 0.3  # seconds without output that end a step


class Session:
    def __init__(self):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(work)
            os.environ.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
            os.execv(tavfind, [tavfind])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def step(self, keys=b"", until=None, timeout=10):
        """Sends keys, then counts what comes back until the screen has settled."""
        if keys:
            os.write(self.fd, keys)
        got = b""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            r, _, _ = select.select([self.fd], [], [], QUIET)
            if not r:
                if until is None or until in got:
                    break
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            if b"\x1b[6n" in chunk:
                os.write(self.fd, b"\x1b[1;1R")
            got += chunk
        if until is not None and until not in got:
            raise SystemExit(f"no {until!r} on the screen")
        return got

    def close(self):
        os.kill(self.pid, 15)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


rows = []
s = Session()
menu = s.step(until=b"Enter a letter A-F")
rows.append(("first category menu, set-up included", len(menu), 700))
s.step(b"a", until=b"Partial name OK")
typed = s.step(b"m", until=b"m")
rows.append(("one typed character of a search text", len(typed), 4))
s.step(b"ary")
card = s.step(b"\r", until=b"Mary Johnson")
rows.append(("a record card", len(card), None))
s.close()

s = Session()
s.step(until=b"Enter a letter A-F")
page = s.step(b"f", until=b"Press any key")
rows.append(("a page of the full listing", len(page), None))
s.close()

for what, n, target in rows:
    note = f"(target at most {target})" if target else ""
    print(f"{what:40} {n:6} bytes  {note}")
PY
