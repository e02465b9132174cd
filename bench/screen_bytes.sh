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

PYTHONPATH="$here/bench" python3 - "$tavfind" "$work" <<'PY'
import os, sys, time

import pty_session

tavfind, work = sys.argv[1], sys.argv[2]
QUIET = 0.3  # seconds without output that end a step


class Session(pty_session.Session):
    def __init__(self):
        super().__init__(tavfind, work, dict(TERM="xterm-256color", LANG="C.UTF-8",
                                             LC_ALL="C.UTF-8"))

    def step(self, keys=b"", until=None, timeout=10):
        """Sends keys, then counts what comes back until the screen has settled."""
        if keys:
            self.send(keys)
        got = b""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            chunk = self.read(QUIET)
            if chunk is None:
                break
            if not chunk:
                if until is None or until in got:
                    break
                continue
            got += chunk
        if until is not None and until not in got:
            raise SystemExit(f"no {until!r} on the screen")
        return got

    def close(self):
        self.finish()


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
