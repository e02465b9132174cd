#!/usr/bin/env bash
# Builds TAVEX and runs every test: the format check, the normal build (and the programs once
# more without the envelope drawing), the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzzers. Exits non-zero if anything failed. Works in a copy
# of the tree without git as well.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib.sh
source "$root/scripts/lib.sh"

install_missing "${PROGRAM_PACKAGES[@]}" "${DRAWING_PACKAGES[@]}" "${CUPS_PACKAGES[@]}" \
  "${TEST_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}" || exit 1

# The machine is shared with other work; more than eight jobs buys little here.
jobs="$(nproc)"
[ "$jobs" -le 8 ] || jobs=8
failed=()
passed_total=0
failed_total=0

# build_and_test DIR CMAKE-ARGS...
build_and_test() {
  local dir="$1"
  shift
  local log="$root/$dir/build.log"
  echo "== $dir: configure and build"
  mkdir -p "$root/$dir"
  if ! cmake -S "$root" -B "$root/$dir" "$@" >"$log" 2>&1 ||
    ! cmake --build "$root/$dir" -j"$jobs" >>"$log" 2>&1; then
    tail -n 60 "$log"
    failed+=("$dir build")
    failed_total=$((failed_total + 1))
    return
  fi
  echo "== $dir: ctest"
  local status=0
  (cd "$root/$dir" && ctest --output-on-failure -j"$jobs" --timeout 300) 2>&1 |
    tee "$root/$dir/ctest.log" || status=1
  [ "$status" -eq 0 ] || failed+=("$dir tests")
  # "NN% tests passed, F tests failed out of T"
  local summary
  summary="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$root/$dir/ctest.log" | tail -n 1)"
  if [ -n "$summary" ]; then
    local f t
    f="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")"
    t="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")"
    passed_total=$((passed_total + t - f))
    failed_total=$((failed_total + f))
  elif [ "$status" -ne 0 ]; then
    failed_total=$((failed_total + 1))
  fi
}

echo "== clang-format"
# Every C++ file of the tree, build and demo folders left out.
if ! find "$root" \( -name .git -o -name 'build*' -o -name demo \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror; then
  failed+=("format")
fi

build_and_test build -DCMAKE_BUILD_TYPE=Release

# The envelope drawing (cairo) and the cups: target (libcups) are optional: the three programs
# and tavex must build without them.
echo "== build-plain: the programs without the envelope drawing and without CUPS"
mkdir -p "$root/build-plain"
if ! { cmake -S "$root" -B "$root/build-plain" -DCMAKE_BUILD_TYPE=Release \
  -DTAVEX_WITHOUT_DRAWING=ON -DTAVEX_WITHOUT_CUPS=ON -DBUILD_TESTING=OFF -DTAVEX_BENCH=OFF &&
  cmake --build "$root/build-plain" -j"$jobs" --target tavmenu tavfind tavkey tavex tavex_man; } \
  >"$root/build-plain/build.log" 2>&1; then
  tail -n 60 "$root/build-plain/build.log"
  failed+=("build-plain")
else
  # Such a build says what it lacks wherever it offers the targets.
  lacks='This build lacks the cups: printer target'
  "$root/build-plain/bin/tavex" --help | grep -q "$lacks" || failed+=("build-plain: --help")
  env -i PATH=/usr/bin:/bin TAVEX_HOME="$root/scripts/sample" "$root/build-plain/bin/tavex" \
    --print-to file:/dev/null --check | grep -q "$lacks" || failed+=("build-plain: --check")
  zcat "$root/build-plain/man/tavex.1.gz" | grep -q 'THIS BUILD' || failed+=("build-plain: man")
fi
build_and_test build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVEX_SANITIZE=ON -DTAVEX_BENCH=OFF

echo "== deb: build, dpkg-deb -I/-c, lintian, the unpacked programs"
if deb="$(JOBS="$jobs" bash "$root/packaging/deb.sh" "$root/build-deb" | tail -n 1)" &&
  bash "$root/packaging/check_deb.sh" "$deb"; then
  :
else
  failed+=("deb")
fi

echo "== fuzz"
# The fuzzers report every step; keep that in a log and show how it ended.
mkdir -p "$root/build-fuzz"
fuzz_log="$root/build-fuzz/fuzz.log"
if bash "$root/fuzz/run.sh" >"$fuzz_log" 2>&1; then
  tail -n 12 "$fuzz_log"
else
  tail -n 80 "$fuzz_log"
  failed+=("fuzz")
fi

# The cups: tests start private cupsd servers in tavex-cupsd-* folders and must stop them all.
if pgrep -f 'cupsd .*tavex-cupsd-' >/dev/null; then
  echo "A private cupsd of the tests is still running:"
  pgrep -af 'cupsd .*tavex-cupsd-'
  failed+=("cupsd left running")
fi
# The sync tests start private radicale servers in tavex-radicale-* folders, likewise.
if pgrep -f 'radicale .*tavex-radicale-' >/dev/null; then
  echo "A private radicale of the tests is still running:"
  pgrep -af 'radicale .*tavex-radicale-'
  failed+=("radicale left running")
fi

[ ${#failed[@]} -eq 0 ] || echo "FAILED: ${failed[*]}"
echo "ctest: $passed_total passed, $failed_total failed"
[ ${#failed[@]} -eq 0 ]
