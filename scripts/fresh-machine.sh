#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would, each on a fresh minimal Debian bookworm
# (apt and git only) made for the run: a clone of the commit under test, then the demo command
# to its menu, then the test command. Then the package the test command built is installed with
# apt into another fresh root, where an ordinary user checks the set-up and prints an envelope
# to a preview. A package the scripts do not install therefore fails here, whatever the host has.
#   bash scripts/fresh-machine.sh [--cores N] [--keep] [--package DEB]
# --cores N runs the roots on N of the host's cores (nproc says N there); --keep leaves the
# roots in the work folder; --package DEB only installs and uses DEB in a fresh root. Needs root (it makes the roots and enters them). The bare root is
# cached in $TAVEX_FRESH_CACHE (default /var/cache/tavex-fresh) for a week; a root with the
# project's packages in it never is. Logs go to build-fresh/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib.sh
source "$root/scripts/lib.sh"

cores=""
keep=""
package=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --keep) keep=yes; shift ;;
    --package) package="$(realpath "$2")"; shift 2 ;;
    *) echo "usage: bash scripts/fresh-machine.sh [--cores N] [--keep] [--package DEB]" >&2; exit 2 ;;
  esac
done

fail() {
  echo "fresh-machine: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "must run as root: it makes Debian roots and enters them"
git -C "$root" rev-parse --verify -q HEAD >/dev/null || fail "$root is not a git checkout"
commit="$(git -C "$root" rev-parse HEAD)"
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "fresh-machine: note: changes not committed are not in the run (it tests ${commit:0:12})"
fi
install_missing "${FRESH_HOST_PACKAGES[@]}" || fail "cannot install ${FRESH_HOST_PACKAGES[*]}"

logs="$root/build-fresh"
mkdir -p "$logs"
cache="${TAVEX_FRESH_CACHE:-/var/cache/tavex-fresh}"
bare="$cache/bookworm-apt-git.tar"
work="$(mktemp -d "${TMPDIR:-/var/tmp}/tavex-fresh.XXXXXX")"
# The roots' mounts live in a mount namespace of their own that ends with the run, so nothing
# can still be mounted here; --one-file-system is the second guard.
cleanup() {
  if [ -z "$keep" ]; then
    if findmnt -rno TARGET | grep -q "^$work/"; then
      echo "fresh-machine: $work still has mounts; left as it is" >&2
    else
      rm -rf --one-file-system "$work"
    fi
  fi
}
trap cleanup EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

# The bare root: what a newcomer's minimal Debian has, made once a week.
if [ ! -s "$bare" ] || [ -n "$(find "$bare" -mmin +10080)" ]; then
  echo "== making a minimal bookworm root (apt, ${FRESH_ROOT_PACKAGES[*]})"
  mkdir -p "$cache"
  started="$(now)"
  include="$(IFS=,; echo "${FRESH_ROOT_PACKAGES[*]}")"
  if ! mmdebstrap --variant=apt --format=tar --include="$include" bookworm "$bare.new" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main" \
    >"$logs/mmdebstrap.log" 2>&1; then
    tail -n 30 "$logs/mmdebstrap.log" >&2
    rm -f "$bare.new"
    fail "the minimal Debian root could not be made (log: $logs/mmdebstrap.log)"
  fi
  mv "$bare.new" "$bare"
  echo "   made in $(seconds "$started" "$(now)") s"
fi

# new_root NAME: a fresh copy of the bare root in the work folder, with the host's name
# service so that apt and the tests resolve as the host does.
new_root() {
  local dir="$work/$1"
  mkdir -p "$dir"
  tar -C "$dir" -xf "$bare"
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
  echo "$dir"
}

# in_root DIR SCRIPT: runs SCRIPT with bash inside DIR, as root, in new mount and process
# namespaces: every process it starts ends with it, and its mounts go with it.
in_root() {
  local dir="$1" script="$2" pin=()
  [ -z "$cores" ] || pin=(taskset -c "0-$((cores - 1))")
  "${pin[@]}" unshare --mount --pid --fork --kill-child --propagation private -- \
    bash -c '
      set -e
      r="$1"
      mount -t proc proc "$r/proc"
      mount --rbind /sys "$r/sys" && mount --make-rslave "$r/sys"
      mount --rbind /dev "$r/dev" && mount --make-rslave "$r/dev"
      mount -t tmpfs -o mode=1777 tmp "$r/tmp"
      status=0
      chroot "$r" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM="${TERM:-xterm}" \
        CI="${CI:-}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "$2" </dev/null || status=$?
      umount -R "$r/tmp" "$r/dev" "$r/sys" "$r/proc" 2>/dev/null || true
      exit "$status"' in_root "$dir" "$script"
}

# The driver of a program on a terminal: runs COMMAND in a pseudo-terminal of 80x25 (script,
# from bsdutils, in every Debian), answering each expected text with keys. Kept in the root.
driver='
# drive LOG COMMAND EXPECT KEYS [EXPECT KEYS ...]: the time to the first EXPECT is printed.
drive() {
  local log="$1" command="$2" fifo started first=""
  shift 2
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  started="$(date +%s.%N)"
  : >"$log"
  # Appended, so that emptying the log between answers keeps later output at its start.
  script -qfec "stty rows 25 cols 80; $command" /dev/null <"$fifo" >>"$log" 2>&1 &
  local pid=$!
  exec 3>"$fifo"
  while [ $# -ge 2 ]; do
    local waited=0
    until LC_ALL=C grep -aqF -- "$1" "$log"; do
      if ! kill -0 "$pid" 2>/dev/null || [ "$waited" -ge 9000 ]; then
        echo "drive: \"$1\" did not show (log: $log)" >&2
        exec 3>&-
        kill "$pid" 2>/dev/null || true
        return 1
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    [ -n "$first" ] || first="$(date +%s.%N)"
    # The screen has shown the text; give the program a moment to wait for its key.
    sleep 0.3
    : >"$log.seen" && cp "$log" "$log.seen"
    : >"$log" 2>/dev/null || true
    printf "%b" "$2" >&3
    shift 2
  done
  exec 3>&-
  local status=0
  wait "$pid" || status=$?
  awk -v a="$started" -v b="$first" "BEGIN { printf \"%.0f\\n\", b - a }"
  return "$status"
}
'

started="$(now)"
if [ -z "$package" ]; then
  echo "== root 1: the README's commands on commit ${commit:0:12}"
  r1="$(new_root newcomer)"
  git -C "$root" bundle create -q "$r1/root/tavex.bundle" HEAD
  : >"$logs/demo.log"
  status=0
  in_root "$r1" "$driver"'
  set -eo pipefail
  git clone -q /root/tavex.bundle /root/tavex && rm /root/tavex.bundle
  cd /root/tavex
  echo "== demo: bash scripts/demo.sh, to its menu"
  menu_seconds="$(drive /root/demo.screen "bash scripts/demo.sh" "Enter your choice 1-3" 3)" || {
    cat /root/demo.screen.seen /root/demo.screen 2>/dev/null | tail -c 3000; exit 1; }
  echo "   the menu showed after ${menu_seconds} s (its packages installed, the build done)"
  echo "== tests: bash scripts/test.sh"
  test_started="$(date +%s)"
  tests=0
  bash scripts/test.sh 2>&1 | tee /root/test.log || tests=$?
  echo "   the test command took $(($(date +%s) - test_started)) s"
  exit "$tests"
    ' 2>&1 | tee "$logs/newcomer.log" || status=$?
  tested="$(now)"
  if [ "$status" -ne 0 ]; then
    if grep -aq 'The following tests FAILED' "$logs/newcomer.log"; then
      echo "== the tests that failed on the fresh machine:"
      sed -n '/The following tests FAILED/,/^Errors while running/p' "$logs/newcomer.log" | tr -d '\000'
    fi
    fail "the README's commands fail on a fresh machine (log: $logs/newcomer.log)"
  fi
  deb="$(ls "$r1"/root/tavex/build-deb/tavex_*.deb 2>/dev/null | head -n 1)"
  [ -n "$deb" ] || fail "the test command made no .deb"
  echo "== root 1 took $(seconds "$started" "$tested") s"
else
  deb="$package"
fi

echo "== root 2: apt install ./$(basename "$deb"), used by an ordinary user"
r2="$(new_root user)"
cp "$deb" "$r2/root/"
files="$(dpkg-deb -c "$deb")"
grep -q '/usr/lib/.*/tavex/printers.so$' <<<"$files" || fail "the .deb has no printers.so"
grep -q '/usr/lib/.*/tavex/unicode.so$' <<<"$files" || fail "the .deb has no unicode.so"
grep -q '\./usr/bin/tavex-envelope$' <<<"$files" || fail "the .deb has no tavex-envelope"
# An ordinary user, as useradd would write it (passwd is not in a minimal root).
echo 'ann:x:1000:1000:Ann:/home/ann:/bin/bash' >>"$r2/etc/passwd"
echo 'ann:x:1000:' >>"$r2/etc/group"
mkdir -p "$r2/home/ann" && chown 1000:1000 "$r2/home/ann"
status=0
in_root "$r2" "$driver"'
  set -eo pipefail
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq /root/'"$(basename "$deb")"' >/root/apt.log 2>&1 ||
    { tail -n 30 /root/apt.log; exit 1; }
  echo "   installed, with its dependencies from the archive"
  as_ann() { setpriv --reuid=1000 --regid=1000 --clear-groups env -i HOME=/home/ann USER=ann \
    LOGNAME=ann TERM=xterm PATH=/usr/bin:/bin bash -c "cd /home/ann && $1"; }
  as_ann "mkdir -p .local/share/tavex && cp /usr/share/doc/tavex/examples/*.dat .local/share/tavex/"
  as_ann "mkdir envelopes"
  as_ann "tavex --print-to preview:/home/ann/envelopes --check" || { echo "tavex --check failed"; exit 1; }
  # A name in another script is romanised through the Unicode module, found where it is installed.
  as_ann "printf '"'"'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\320\236\320\273\321\214\320\263\320\260\r\nADR:;;1 Main St;Springfield;IL;62704;USA\r\nEND:VCARD\r\n'"'"' >olga.vcf && cd .local/share/tavex && tavkey --import ../../../olga.vcf && grep -q \"^Ol'"'"'ga,\" names.dat" ||
    { echo "tavkey --import did not romanise"; exit 1; }
  drive /tmp/print.screen "setpriv --reuid=1000 --regid=1000 --clear-groups env -i HOME=/home/ann \
      TERM=xterm PATH=/usr/bin:/bin bash -c \"cd /home/ann && tavex --print-to preview:/home/ann/envelopes\"" \
    "Enter your choice 1-3" 2 "Enter a letter A-F" a "Enter a Name" "smith\r" "Enter <P>" p \
    "END OF DATA" n "Enter your choice 1-3" 3 >/dev/null ||
    { tail -c 3000 /tmp/print.screen.seen; exit 1; }
  ls /home/ann/envelopes
  test -s /home/ann/envelopes/envelope-0001.pdf && test -s /home/ann/envelopes/envelope-0001.png ||
    { echo "no envelope in the preview folder"; exit 1; }
  echo "   tavex --check passed and an envelope was drawn to preview: for an ordinary user"
  ' 2>&1 | tee "$logs/user.log" || status=$?
[ "$status" -eq 0 ] || fail "the package does not work for a user on a fresh machine (log: $logs/user.log)"

finished="$(now)"
echo "fresh-machine: passed in $(seconds "$started" "$finished") s$([ -z "$cores" ] || echo " on $cores cores")"
[ -n "$package" ] || grep -aE '^ctest: [0-9]+ passed, [0-9]+ failed' "$logs/newcomer.log" | tail -n 1
