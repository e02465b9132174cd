"""A program of the suite on the slave side of an 80x25 pseudo-terminal, for the benches that
drive the real programs (bench/tavfind.sh, bench/tavkey.sh, bench/screen_bytes.sh). It answers
the cursor-position queries a terminal would."""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time

CURSOR_QUERY = b"\x1b[6n"
CURSOR_REPLY = b"\x1b[1;1R"


class Session:
    def __init__(self, path, cwd, env):
        self.start = time.perf_counter()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.environ.update(env)
            os.execv(path, [path])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.name = os.path.basename(path)
        self.seen = b""

    def read(self, timeout):
        """What the program writes within timeout seconds: b"" for nothing, None at its end."""
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return b""
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            return None
        if CURSOR_QUERY in chunk:
            os.write(self.fd, CURSOR_REPLY)
        return chunk or None

    def wait_for(self, text, timeout=600):
        """Waits until text has come since the last send; returns the time then."""
        end = time.perf_counter() + timeout
        while text.encode() not in self.seen:
            left = end - time.perf_counter()
            if left <= 0:
                raise SystemExit(f"timed out waiting for {text!r}")
            chunk = self.read(left)
            if chunk is None:
                raise SystemExit(f"{self.name} ended before {text!r}")
            self.seen += chunk
        return time.perf_counter()

    def send(self, keys):
        """Types keys (str or bytes); returns the time then."""
        self.seen = b""
        os.write(self.fd, keys.encode() if isinstance(keys, str) else keys)
        return time.perf_counter()

    def finish(self, keys=None):
        """Types keys (SIGTERM for none) and waits for the end: (exit status, peak KiB)."""
        if keys is None:
            os.kill(self.pid, signal.SIGTERM)
        else:
            self.send(keys)
        while True:
            try:
                if not os.read(self.fd, 65536):
                    break
            except OSError:
                break
        _, status, usage = os.wait4(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status), usage.ru_maxrss
