#!/usr/bin/env bash
# Builds TAVEX and runs every test: the normal build, the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the fuzzers. Exits non-zero if anything failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib.sh
source "$root/scripts/lib.sh"

install_missing "${BUILD_PACKAGES[@]}" clang libclang-rt-dev || exit 1

jobs="$(nproc)"
failed=()

# build_and_test DIR CMAKE-ARGS...
build_and_test() {
  local dir="$1"
  shift
  echo "== $dir: configure and build"
  if ! cmake -S "$root" -B "$root/$dir" "$@" >"$root/$dir.log" 2>&1 ||
    ! cmake --build "$root/$dir" -j"$jobs" >>"$root/$dir.log" 2>&1; then
    tail -n 60 "$root/$dir.log"
    failed+=("$dir build")
    return
  fi
  echo "== $dir: ctest"
  (cd "$root/$dir" && ctest --output-on-failure -j"$jobs" --timeout 300) || failed+=("$dir tests")
}

build_and_test build -DCMAKE_BUILD_TYPE=Release
build_and_test build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVEX_SANITIZE=ON -DTAVEX_BENCH=OFF

if [ -f "$root/bench/fuzz.sh" ]; then
  echo "== fuzz"
  bash "$root/bench/fuzz.sh" || failed+=("fuzz")
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All builds and tests passed."
