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
  local status=0
  "${sudo[@]}" apt-get update -qq &&
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null ||
    status=$?
  [ -z "$hold_services" ] || "${sudo[@]}" rm -f /usr/sbin/policy-rc.d
  return "$status"
}

# What the programs need, and what the tests need besides.
# libexpat1-dev: tavex mail reads the label sheets of glabels-data with it.
PROGRAM_PACKAGES=(cmake make g++ pkg-config libncurses-dev libexpat1-dev)
BUILD_PACKAGES=("${PROGRAM_PACKAGES[@]}" libgtest-dev libgmock-dev libvterm-dev
  libcairo2-dev libfreetype-dev libfontconfig-dev fonts-liberation2 poppler-utils
  # glabels-data: the label sheet database the tests read (the programs use it when it is
  # installed).
  glabels-data)
# The manual pages, the Debian package and their checks.
PACKAGING_PACKAGES=(scdoc gzip man-db mandoc dpkg-dev file lintian)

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
