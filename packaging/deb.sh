#!/usr/bin/env bash
# Builds the Debian package in a Release build of its own, with Debian's hardening flags, and
# prints the path of the .deb on its last line.
#   bash packaging/deb.sh [BUILD_DIR]     (default: build-deb)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$(realpath -m "${1:-$root/build-deb}")"
# shellcheck source=../scripts/lib.sh
source "$root/scripts/lib.sh"
# A package is whole: the drawing and the cups: target are built in, or the build fails.
install_missing "${PROGRAM_PACKAGES[@]}" "${DRAWING_PACKAGES[@]}" "${CUPS_PACKAGES[@]}" scdoc gzip \
  dpkg-dev file >&2

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

mkdir -p "$dir"
log="$dir/deb.log"
: >"$log"
# logged COMMAND...: its output into the log, the log's end on standard error if it fails.
logged() { "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }; }
# Configured for /usr, where the package puts it: the module goes into the multiarch library
# folder, which ldconfig does not look into, so the package needs no ldconfig call.
logged cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTAVEX_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DTAVEX_REQUIRE_ALL=ON
logged cmake --build "$dir" -j"${JOBS:-$(nproc)}"
rm -f "$dir"/tavex_*.deb
(cd "$dir" && logged cpack -G DEB)
ls "$dir"/tavex_*_*.deb
