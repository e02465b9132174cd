#!/usr/bin/env bash
# Checks a built tavex .deb without installing it into the machine: its control fields and
# files (dpkg-deb -I, -c), lintian (no errors), and the programs run from an unpacked copy.
#   bash packaging/check_deb.sh PACKAGE.deb
set -euo pipefail

deb="$1"
fail() {
  echo "check_deb: $*" >&2
  exit 1
}

case "$(basename "$deb")" in
  tavex_*-*_amd64.deb | tavex_*-*_"$(dpkg --print-architecture)".deb) ;;
  *) fail "unexpected file name $(basename "$deb")" ;;
esac

info="$(dpkg-deb -I "$deb")"
for field in 'Package: tavex' 'Depends: .*libc6' 'Depends: .*libtinfo6' 'Maintainer: ' \
  'Description: '; do
  grep -qE "^ $field" <<<"$info" || fail "control has no '$field'"
done

files="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for path in ./usr/bin/tavex ./usr/bin/tavmenu ./usr/bin/tavfind ./usr/bin/tavkey \
  ./usr/share/man/man1/tavex.1.gz ./usr/share/man/man1/tavmenu.1.gz \
  ./usr/share/man/man1/tavfind.1.gz ./usr/share/man/man1/tavkey.1.gz \
  ./usr/share/man/man5/tavex-files.5.gz ./usr/share/doc/tavex/copyright \
  ./usr/share/doc/tavex/changelog.Debian.gz ./usr/share/doc/tavex/README.md \
  ./usr/share/doc/tavex/examples/names.dat ./usr/share/doc/tavex/examples/env.dat; do
  grep -qxF "$path" <<<"$files" || fail "$path is not in the package"
done
if grep -E '/man/.*\.[0-9]$' <<<"$files"; then fail "a manual page is not compressed"; fi
# A package is whole: the printer module, the Unicode module and the drawing are in it.
grep -qE '^\./usr/lib/[^/]+/tavex/printers\.so$' <<<"$files" || fail "no printer module in the package"
grep -qE '^\./usr/lib/[^/]+/tavex/unicode\.so$' <<<"$files" || fail "no Unicode module in the package"
grep -qxF ./usr/bin/tavex-envelope <<<"$files" || fail "no tavex-envelope in the package"
for program in $(grep -E '^\./usr/bin/.' <<<"$files"); do
  grep -qxF "./usr/share/man/man1/$(basename "$program").1.gz" <<<"$files" ||
    fail "no manual page for $program"
done

# The packaged README is the user's: how to run and print, no build folders or scripts.
readme="$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tavex/README.md)"
grep -q '^## Running' <<<"$readme" || fail "the packaged README does not say how to run tavex"
if grep -nE 'scripts/|build-|bench/|STYLE\.md' <<<"$readme"; then
  fail "the packaged README is the developer's"
fi

echo "== lintian"
# Root is fine here: lintian only unpacks the package into a temporary folder.
status=0
lint="$(lintian --fail-on error "$deb" 2>&1)" || status=$?
grep -v 'running with root privileges' <<<"$lint" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

echo "== unpacked"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
version="$(dpkg-deb -f "$deb" Version)"
out="$(env -i PATH=/usr/bin:/bin "$tmp/root/usr/bin/tavex" --version)"
[ "$out" = "tavex ${version%-*}" ] || fail "tavex --version says '$out'"
mkdir "$tmp/home"
cp "$tmp/root/usr/share/doc/tavex/examples/"*.dat "$tmp/home/"
env -i PATH=/usr/bin:/bin TAVEX_HOME="$tmp/home" TAVEX_LPT1="file:$tmp/out.prn" \
  "$tmp/root/usr/bin/tavex" --check || fail "tavex --check finds problems in the examples"
# The Unicode module is found beside the unpacked programs: a name in another script is
# romanised.
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\320\236\320\273\321\214\320\263\320\260 Petrova\r\nADR:;;1 Main St;Springfield;IL;62704;USA\r\nEND:VCARD\r\n' \
  >"$tmp/home/in.vcf"
(cd "$tmp/home" && env -i PATH=/usr/bin:/bin "$tmp/root/usr/bin/tavkey" --import in.vcf >/dev/null) ||
  fail "the unpacked tavkey cannot import a name in another script"
grep -q "^Ol'ga Petrova,1 Main St," "$tmp/home/names.dat" || fail "the unpacked tavkey did not romanise"
for page in "$tmp"/root/usr/share/man/man*/*.gz; do
  warnings="$(LC_ALL=C man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
echo "check_deb: $(basename "$deb") is fine"
