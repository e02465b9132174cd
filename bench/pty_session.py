"""A program of the suite on the slave side of an 80x25 pseudo-terminal, for the benches that
drive the real programs (bench/tavfind.sh, bench/tavkey.sh, bench/screen_bytes.sh). It answers
the cursor-position queries a terminal would."""

import fcntl
import os
import select
import signal
import struct
import termios
import time

CURSOR_QUERY = b"\x1b[6n"
CURSOR_REPLY = b"\x1b[1;1R"


def spawn_on_pty(argv, cwd, env):
    """Starts argv (found on PATH) in cwd on the slave side of a new 80x25 pseudo-terminal, its
    controlling terminal: (pid, master fd). The programs and their peers are started the same
    way, so both pay the same to start."""
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    here = os.getcwd()
    os.chdir(cwd)
    try:
        # After setsid, opening the terminal makes it the child's controlling terminal.
        pid = os.posix_spawnp(argv[0], argv, env, setsid=True, file_actions=[
            (os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
            (os.POSIX_SPAWN_DUP2, 0, 1),
            (os.POSIX_SPAWN_DUP2, 0, 2),
        ])
    finally:
        os.chdir(here)
        os.close(slave)
    return pid, master


class Session:
    def __init__(self, path, cwd, env):
        self.start = time.perf_counter()
        self.pid, self.fd = spawn_on_pty([path], cwd, dict(os.environ, **env))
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

    def peak_kib(self):
        """The program's own peak memory so far (VmHWM of its address space). Not ru_maxrss:
        that keeps the larger peak of the process before its exec, this Python's (about 11 MiB),
        which hid the programs' own."""
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise SystemExit(f"{self.name}: no VmHWM")

    def finish(self, keys=None):
        """Types keys (SIGTERM for none) and waits for the end: (exit status, peak KiB, taken
        just before the keys, when all the work is done)."""
        peak = self.peak_kib()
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
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status), peak
