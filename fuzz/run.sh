#!/usr/bin/env bash
# Builds the libFuzzer targets (the data-file reader, its line count and the count's proof of
# plain records, the key decoder and
# the timed key input with the terminal's replies, the
# PCL interpreter, the CSV, vCard and abook readers, TAVKEY's names parser and streaming
# reader, the import's search of names.dat for its records, the address lines read back by the postal formats, the cups: setting and job cutter,
# tavex's command line, the reports' escaping of outside text, the label templates of
# glabels-data and tavex.conf) with clang and runs each for a bounded time. Exits non-zero when
# a fuzzer finds a crash, a sanitizer report or a mismatch.
# Usage: fuzz/run.sh [SECONDS]   (default 60 for the reader, half that for the decoder, the
# PCL interpreter and the names parser, a quarter for each contact reader, cups: parser and
# tavex's command line, the escaping, the label templates and tavex.conf;
# build in build-fuzz/, corpora in build-fuzz/corpus*)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_FUZZ_DIR:-$root/build-fuzz}
seconds=${1:-60}
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

# fuzz NAME CORPUS SECONDS [OPTION...]: runs build-fuzz/fuzz/NAME on the corpus folder for the
# time, halting at the first report of UndefinedBehaviorSanitizer.
fuzz() {
  local name="$1" corpus="$2" time="$3"
  shift 3
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$build/fuzz/$name" -max_total_time="$time" \
    "$@" -timeout=20 -print_final_stats=1 "$corpus"
}

mkdir -p "$build"
if ! {
  CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVEX_FUZZ=ON -DTAVEX_BENCH=OFF \
    -DBUILD_TESTING=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" &&
    cmake --build "$build" --target fields_fuzz count_fuzz key_decoder_fuzz key_input_fuzz \
      pcl_fuzz csv_fuzz vcard_fuzz abook_fuzz postal_lines_fuzz names_parser_fuzz \
      names_stream_fuzz tavex_options_fuzz prefilter_fuzz count_proof_fuzz shown_text_fuzz sync_fuzz \
      label_templates_fuzz suite_settings_fuzz record_finder_fuzz -j "$jobs"
} >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi

corpus=$build/corpus
mkdir -p "$corpus"
# A few seeds: the operation bytes, then typical names-file and settings-file lines.
printf '\x03\x00\x01\x02\x04\x03\x01\x00"Smith, J.",  12 Main St ,,"",x\r\n' >"$corpus/seed-record"
printf '\x01\x02\x02\x04\x00\x01\x02\x02"Courier", 12,  4\r\n&H1F 1.5E2,12cm\r\n\x1a' >"$corpus/seed-settings"
printf '\x00\x00\x04\x00\x01\x00\x04\x00A\nB\r\n\nC\n\rD\r\rE\x00F' >"$corpus/seed-lines"
printf '\x01\x05\x04\x05\x00\x05\x04\x05"A, B"\r\nx\n\ry\r\r\n\x00z\r\n\x1aw' >"$corpus/seed-count"

cd "$build"
fuzz fields_fuzz "$corpus" "$seconds" -max_len=70000

# The count's whole runs of CR LF lines against the line loop, a quarter of the reader's time.
mkdir -p "$build/corpus-count"
printf '\x50\x00\x04\x03\x10\x10\x00\x01\xff\x0f\x00\x00' >"$build/corpus-count/seed-lines"
fuzz count_fuzz "$build/corpus-count" $((seconds / 4))

# The search's record prefilter against the plain reader, half the reader's time.
mkdir -p "$build/corpus-prefilter"
printf '\x00Ann Smith,1 Oak Street,Apt 2,"Salem, OR 1",USA\r\n"Smith, Bo",2 Elm,,"x",y\r\n' \
  >"$build/corpus-prefilter/seed-records"
printf '\x06a,b,c,d,"e\r\nf"\r\nS\nmith,"a"b,c,d,e\r\n\x00,\x1a,,\r\n' \
  >"$build/corpus-prefilter/seed-odd"
fuzz prefilter_fuzz "$build/corpus-prefilter" $((seconds / 2)) -max_len=70000

# The count's proof of plain records against the plain reader, a quarter of the reader's time.
mkdir -p "$build/corpus-count-proof"
printf '\xd0\x07\x03\x01\x10\x20\x00\x04\x33\x9a\x00\x0a' >"$build/corpus-count-proof/seed"
fuzz count_proof_fuzz "$build/corpus-count-proof" $((seconds / 4))

# The label templates, seeded with glabels-data's own files when they are there, and tavex.conf.
mkdir -p "$build/corpus-templates" "$build/corpus-settings"
printf '<T><Template brand="A" part="1" size="A4"><Label-round radius="1in"><Layout nx="2" ny="2" x0="1mm" y0="" dx="2in" dy="9"/></Label-round></Template></T>' \
  >"$build/corpus-templates/seed"
cp /usr/share/libglabels-3.0/templates/paper-sizes.xml "$build/corpus-templates/" 2>/dev/null || true
fuzz label_templates_fuzz "$build/corpus-templates" $((seconds / 4)) -max_len=65536
printf 'printer = cups:x\n[return address]\nline = A\nsize = 9\n[printer y]\nacross = 1/16 in\n' \
  >"$build/corpus-settings/seed"
fuzz suite_settings_fuzz "$build/corpus-settings" $((seconds / 4))

mkdir -p "$build/corpus-keys"
printf '\x1b[A\x1bOD\x1b[1;5C\x1bx\xc3\xa9\x1b[15~' >"$build/corpus-keys/seed-keys"
fuzz key_decoder_fuzz "$build/corpus-keys" $((seconds / 2))
mkdir -p "$build/corpus-key-input"
printf '\x01\x1b[A\x1b[12;34R\x1b[?1049;2$y\x1b\x1b[11~\xc3\xa9\x1b[1;5R' \
  >"$build/corpus-key-input/seed-replies"
fuzz key_input_fuzz "$build/corpus-key-input" $((seconds / 4))

mkdir -p "$build/corpus-pcl"
# The envelope job, then a few commands it does not send.
printf '\x00\x1b(s1P\r\n\x1b(s4101T\r\n\x1b&l1O\r\n\r\n\x1b&a 10 L\r\nJOHN\r\n\x1b&l0H\r\n\x1bE\r\n' \
  >"$build/corpus-pcl/seed-job"
# The same on a printer that keeps Letter, the envelope edge-fed on it.
printf '\xc0\x1b(s1P\r\n\x1b(s4101T\r\n\x1b&l1O\r\n\r\n\x1b&a 40 L\r\nJOHN\r\n\x1b&l0H\r\n\x1bE\r\n' \
  >"$build/corpus-pcl/seed-letter"
printf '\x13\x1b*b4W\x01\x02\x03\x04\x1b&p2XAB\x1b%%0BPU;\x1b%%0A\x1b&a+5C\tX\x08Y\x1b=\x0c' \
  >"$build/corpus-pcl/seed-commands"
fuzz pcl_fuzz "$build/corpus-pcl" $((seconds / 2)) -rss_limit_mb=1024 -malloc_limit_mb=64

# The contact readers, seeded with the import fixtures; 1 MiB inputs and 256 MiB of memory at
# most in one allocation (1 GiB in all: AddressSanitizer keeps freed memory a while), so a
# reader that grows without bound shows as a failure.
for reader in csv vcard abook; do
  mkdir -p "$build/corpus-$reader"
  cp "$root"/exchange/testdata/* "$build/corpus-$reader/"
  fuzz "${reader}_fuzz" "$build/corpus-$reader" $((seconds / 4)) -max_len=1048576 \
    -rss_limit_mb=1024 -malloc_limit_mb=256
done

# Address lines read back into parts, seeded with lines of a few countries' formats.
mkdir -p "$build/corpus-postal"
printf '123 MAIN STREET\nSPRINGFIELD, IL 62704\nUSA\n' >"$build/corpus-postal/seed-us"
printf '3Calle Mayor 1\n28013 Madrid\nMadrid\nEspa\xc3\xb1a' >"$build/corpus-postal/seed-es"
printf 'Budapest\nVir\xc3\xa1g t\xc3\xa9r 3.\n1037\nHungary' >"$build/corpus-postal/seed-hu"
fuzz postal_lines_fuzz "$build/corpus-postal" $((seconds / 4))

mkdir -p "$build/corpus-names"
printf '"Ann  " ,  1 Elm St ,,,x\r\nDan,only,three\r\n\r\nEve,"x\r\ny",c,d,e\r\nA\n\0\rB,c\x1ad' \
  >"$build/corpus-names/seed-names"
fuzz names_parser_fuzz "$build/corpus-names" $((seconds / 2))

mkdir -p "$build/corpus-stream"
cp "$build/corpus-names/seed-names" "$build/corpus-stream/"
fuzz names_stream_fuzz "$build/corpus-stream" $((seconds / 4))

# The import's search for its records, on threads over regions of a few KiB.
mkdir -p "$build/corpus-finder"
{
  printf ''
  for i in $(seq 1 400); do printf 'Ann %d,1 Elm,,"Salem, OR",
	 Bo ,x,,,
' "$i"; done
  printf '"Cy" ,a
b,,,
Dan,only,three
Eve,1,,,'
} >"$build/corpus-finder/seed-records"
fuzz record_finder_fuzz "$build/corpus-finder" $((seconds / 4)) -max_len=70000

mkdir -p "$build/corpus-shown"
printf 'dBob \x1b]52;c;eA==\x07 M\xc3\xbcller \xc2\x9b2J \xe2\x82 \xe6\x9d\x8e' \
  >"$build/corpus-shown/seed-echo"
fuzz shown_text_fuzz "$build/corpus-shown" $((seconds / 4))

mkdir -p "$build/corpus-options"
printf -- '-C\0dir\0--print-to=file:x\0--check' >"$build/corpus-options/seed-check"
printf -- '--print-to\0socket://h:9100\0-Cd\0--\0x' >"$build/corpus-options/seed-refused"
fuzz tavex_options_fuzz "$build/corpus-options" $((seconds / 4))

# The sync: a server's card rewritten (first byte even: the record's fields, 00h, the card),
# and names.sync read (first byte odd).
mkdir -p "$build/corpus-sync"
printf '\x00Ann Lee\x019 Elm St\x01Dover\x01\x01\x00BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nADR;TYPE=home:;;1 Quay;Leeds;;;\r\nLABEL;TYPE=work:x\r\nEND:VCARD\r\n' \
  >"$build/corpus-sync/seed-card"
printf '\x01TAVEX sync state 1\nbook\thttp://h/\ncard\tx.vcf\t0123456789abcdef\t2\tA%%09B\t\t\t\t\n' \
  >"$build/corpus-sync/seed-state"
fuzz sync_fuzz "$build/corpus-sync" $((seconds / 4)) -max_len=65536

# The cups: target's parsers, when this build has libcups.
if [ -x "$build/fuzz/pcl_jobs_fuzz" ] || cmake --build "$build" --target pcl_jobs_fuzz \
  cups_setting_fuzz -j "$jobs" >>"$build/build.log" 2>&1; then
  mkdir -p "$build/corpus-cups-jobs" "$build/corpus-cups-setting"
  printf '\x03\x1b(s1P\r\n\x1b&a 40 L\r\nJOHN\r\n\x1bE\r\nA\x1bEB\x1b*b2WXY\r\n' \
    >"$build/corpus-cups-jobs/seed-jobs"
  printf 'Office_LaserJet?format=pcl' >"$build/corpus-cups-setting/seed-setting"
  fuzz pcl_jobs_fuzz "$build/corpus-cups-jobs" $((seconds / 4))
  fuzz cups_setting_fuzz "$build/corpus-cups-setting" $((seconds / 4))
fi

# The terminal answers of tavex-envelope --show, when this build has the drawing.
if [ -x "$build/fuzz/picture_reply_fuzz" ] || cmake --build "$build" --target picture_reply_fuzz \
  -j "$jobs" >>"$build/build.log" 2>&1; then
  mkdir -p "$build/corpus-picture"
  printf '\x1b_Gi=31;OK\x1b\\\x1b[?62;4;22c' >"$build/corpus-picture/seed-answers"
  fuzz picture_reply_fuzz "$build/corpus-picture" $((seconds / 4))
fi
