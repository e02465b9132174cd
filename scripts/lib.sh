# Shared by demo.sh and test.sh: install the Debian packages that are missing, nothing else.

# install_missing PACKAGE...
install_missing() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "Install them as root: apt-get install ${missing[*]}" >&2
      return 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The packages are wanted for their files: a service of theirs (cupsd) is not started now,
  # so that nothing runs afterwards that the tests did not start and stop themselves.
  local hold_services=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee /usr/sbin/policy-rc.d >/dev/null &&
      "${sudo[@]}" chmod 755 /usr/sbin/policy-rc.d && hold_services=yes
  fi
  local status=0 log
  log="$(mktemp "${TMPDIR:-/tmp}/tavex-apt.XXXXXX")"
  { "${sudo[@]}" apt-get update -qq &&
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
    </dev/null >"$log" 2>&1 || status=$?
  # apt's every step is kept for a failure, not shown for a success.
  [ "$status" -eq 0 ] || { tail -n 30 "$log" >&2; echo "apt-get failed (log: $log)" >&2; }
  [ "$status" -ne 0 ] || rm -f "$log"
  [ -z "$hold_services" ] || "${sudo[@]}" rm -f /usr/sbin/policy-rc.d
  return "$status"
}

# The Debian packages, each list once, every package with what it is for. The scripts install a
# list with install_missing; nothing else installs anything.

# Building the four programs of the terminal (demo.sh).
PROGRAM_PACKAGES=(
  cmake make g++ pkg-config # the build (C++20)
  libncurses-dev            # ncursesw: the terminal, known through terminfo
  libicu-dev                # tavkey --import romanises other scripts with ICU's transliterators
  libexpat1-dev             # tavex mail reads the label sheets of glabels-data with it
)
# The envelope drawing (PDF/PNG preview, tavex-envelope) and the cups: printer target.
DRAWING_PACKAGES=(
  libcairo2-dev libfreetype-dev libfontconfig-dev # drawing the envelope with cairo
  fonts-liberation2                               # the faces that stand in for the printer's
)
CUPS_PACKAGES=(
  libcups2-dev # the cups: target, on libcups
)
# The tests besides: GoogleTest, the pseudo-terminal's emulator, and the CUPS tests' private
# server with its tools, filters and backends.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev # unit tests
  libvterm-dev              # end-to-end tests read the programs' screens through libvterm
  poppler-utils             # pdftotext, pdffonts, pdfinfo read the drawn PDFs back
  cups-daemon cups-client   # a private cupsd on loopback, its queues made with lpadmin
  cups-filters              # the types and filters of the PDF queue
  cups                      # the socket backend (socket://) that the test queues print through
  clang libclang-rt-dev     # the libFuzzer targets
  clang-format              # the one format of .clang-format
  abook                     # the import and export tests read and write through the real abook
  vdirsyncer                # tavex sync runs it to keep the folder's cards in step with the server
  radicale                  # the sync tests' private CardDAV server on loopback
  glabels-data              # the label sheet database the mailing tests read
)
# The manual pages, the Debian package and their checks.
PACKAGING_PACKAGES=(
  scdoc gzip     # the manual pages, built from scdoc and compressed
  man-db mandoc  # checking the manual pages
  dpkg-dev file  # the package's dependencies found from its binaries (dpkg-shlibdeps)
  lintian        # the package's checks
)
# The benchmarks' peers and tools (bench/), besides the build's packages.
BENCH_PACKAGES=(
  ripgrep # rg -c -i, the search's peer
  time    # GNU time: the peak memory of a command that runs without a terminal
  python3 # the drivers that run the programs on a pseudo-terminal
)
# The fresh-machine run (fresh-machine.sh) on the host: a minimal Debian root to run in.
FRESH_HOST_PACKAGES=(
  mmdebstrap # makes the minimal bookworm root
)
# What the minimal root starts with: apt (in every root), git to clone the commit, and the
# certificates git and apt need for https.
FRESH_ROOT_PACKAGES=(git ca-certificates)

# The programs the demo runs.
DEMO_TARGETS=(tavmenu tavfind tavkey tavex)

# build_programs DIR: a Release build of the programs alone into DIR, on every core, with one
# line of progress. The build's output is kept in DIR/build.log.
build_programs() {
  local - dir="$1" log="$1/build.log" line
  set -o pipefail
  mkdir -p "$dir"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTAVEX_BENCH=OFF >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    return 1
  fi
  if ! cmake --build "$dir" -j"$(nproc)" --target "${DEMO_TARGETS[@]}" -- --no-print-directory \
    2>&1 | tee -a "$log" | while IFS= read -r line; do
      if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
        printf '\rBuilding the TAVEX programs on %s cores ... %3s%%' "$(nproc)" "${BASH_REMATCH[1]}"
      fi
    done; then
    printf '\n' >&2
    tail -n 40 "$log" >&2
    return 1
  fi
  printf '\rBuilding the TAVEX programs on %s cores ... done\n' "$(nproc)"
}

# count_print_jobs FILE: the envelopes in a printer file, each ending with the reset ESC E.
count_print_jobs() {
  if [ -f "$1" ]; then
    LC_ALL=C grep -ao $'\eE' "$1" | wc -l
  else
    echo 0
  fi
}
