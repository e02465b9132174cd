#!/usr/bin/env bash
# The install, staged with DESTDIR, and the installed tavex and manual pages.
#   install_test.sh stage BUILD_DIR STAGE_DIR   installs the build into STAGE_DIR/usr
#   install_test.sh check STAGE_DIR VERSION     runs what was installed, with a clean PATH
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$1" = stage ]; then
  rm -rf "$3"
  DESTDIR="$3" cmake --install "$2" --prefix /usr >/dev/null
  exit 0
fi

stage="$2"
version="$3"
usr="$stage/usr"
for path in bin/tavex bin/tavmenu bin/tavfind bin/tavkey share/doc/tavex/README.md \
  share/doc/tavex/copyright share/doc/tavex/changelog.Debian.gz \
  share/doc/tavex/examples/names.dat share/doc/tavex/examples/env.dat; do
  [ -e "$usr/$path" ] || fail "$path was not installed"
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
run() { env -i PATH=/usr/bin:/bin HOME="$tmp" "$usr/bin/tavex" "$@"; }

[ "$(run --version)" = "tavex $version" ] || fail "tavex --version says '$(run --version)'"
run --help | grep -q '^Usage: tavex' || fail "tavex --help shows no usage"

mkdir "$tmp/home"
cp "$usr/share/doc/tavex/examples/"*.dat "$tmp/home/"
report="$(run -C "$tmp/home" --print-to "file:$tmp/out.prn" --check)" ||
  fail "tavex --check finds problems in the examples: $report"
grep -q '12 records, with CR LF line ends' <<<"$report" || fail "tavex --check: $report"
[ ! -e "$tmp/out.prn" ] || fail "tavex --check made the printer's file"

# The Unicode module is found beside the installed programs: a name in another script is
# romanised.
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\320\236\320\273\321\214\320\263\320\260 Petrova\r\nADR:;;1 Main St;Springfield;IL;62704;USA\r\nEND:VCARD\r\n' \
  >"$tmp/home/in.vcf"
(cd "$tmp/home" && env -i PATH=/usr/bin:/bin HOME="$tmp" "$usr/bin/tavkey" --import in.vcf >/dev/null) ||
  fail "the installed tavkey cannot import a name in another script"
grep -q "^Ol'ga Petrova,1 Main St," "$tmp/home/names.dat" ||
  fail "the installed tavkey did not romanise: $(tail -n 1 "$tmp/home/names.dat")"

printf 'A,b,c,d,e\nB,b,c,d,e\n' >"$tmp/home/names.dat"
status=0
report="$(run -C "$tmp/home" --print-to /dev/tavex-no-such-lp --check)" || status=$?
[ "$status" -eq 1 ] || fail "tavex --check ended with $status on an LF names.dat"
grep -q 'lines end in LF alone' <<<"$report" || fail "no word of the LF line ends: $report"
grep -q '/dev/tavex-no-such-lp does not exist' <<<"$report" || fail "no missing device: $report"

if [ "${TAVEX_MAN:-ON}" = ON ]; then
  # A page for every program installed, and one for the data files.
  for program in "$usr"/bin/*; do
    [ -e "$usr/share/man/man1/$(basename "$program").1.gz" ] ||
      fail "no manual page for $(basename "$program")"
  done
  [ -e "$usr/share/man/man5/tavex-files.5.gz" ] || fail "no manual page for the data files"
  for page in "$usr"/share/man/man*/*; do
    warnings="$(LC_ALL=C man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    [ -n "$(MANWIDTH=80 man -l "$page" 2>/dev/null | head -n 3)" ] || fail "$page shows nothing"
    if command -v mandoc >/dev/null; then
      zcat "$page" | mandoc -T lint -W error >/dev/null || fail "mandoc: $(basename "$page")"
    fi
  done
fi
echo "install: all installed programs and pages work"
