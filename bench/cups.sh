#!/usr/bin/env bash
# Times handing one envelope to a CUPS queue through the cups: target (cups_send, which opens
# the target as the printer channel does: asks the server about the queue, then submits the
# job) against lp submitting the same job, taken by turns, on a private cupsd of its own:
#   a raw queue:  cups_send one.pcl cups:raw        vs  lp -o raw one.pcl
#   a PDF queue:  cups_send one.pcl cups:pdf        vs  lp one.pdf (drawn beforehand), with the
#                 envelope media and landscape; and tavex-envelope drawing that PDF, which
#                 the target does on the way
# Both queues print to file:/dev/null, so the figures are the submission, not a printer.
# Usage: bench/cups.sh   (the build goes to build-bench/; TAVEX_BENCH_RUNS, default 11)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
runs=${TAVEX_BENCH_RUNS:-11}

for tool in /usr/sbin/cupsd lp lpadmin lpstat python3; do
  command -v "$tool" >/dev/null || {
    echo "needs $tool (cups-daemon, cups-client, python3)" >&2
    exit 1
  }
done
. "$root/bench/lib.sh"
build_targets cups_send tavex-envelope
send=$build/bench/cups_send
envelope=$build/bin/tavex-envelope

# The private server: everything it writes in one folder, a free port on loopback.
work=$(mktemp -d "${TMPDIR:-/tmp}/tavex-cupsd-bench-XXXXXX")
chmod 755 "$work"
mkdir -p "$work"/{root/ppd,spool/tmp,cache,state,log}
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/root/cups-files.conf" <<CONF
SystemGroup root
User lp
Group lp
FileDevice Yes
ServerRoot $work/root
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
Printcap $work/state/printcap
CONF
cat >"$work/root/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
/usr/sbin/cupsd -f -c "$work/root/cupsd.conf" -s "$work/root/cups-files.conf" \
  >"$work/log/cupsd.out" 2>&1 &
cupsd_pid=$!
trap 'kill "$cupsd_pid" 2>/dev/null; wait "$cupsd_pid" 2>/dev/null; rm -rf "$work"' EXIT
export CUPS_SERVER=127.0.0.1:$port HOME=$work
for _ in $(seq 100); do
  lpstat -r 2>/dev/null | grep -q "is running" && break
  sleep 0.1
done
lpadmin -p raw -v file:/dev/null -E 2>/dev/null
lpadmin -p pdf -v file:/dev/null -P "$root/printing/cups/testing/pdf_printer.ppd" -E 2>/dev/null

cd "$work"
sample_job >one.pcl
"$envelope" one.pcl -o one.pdf --no-outline


mapfile -t t < <(by_turns "$send" one.pcl cups:raw :: lp -d raw -o raw one.pcl \
  :: "$send" one.pcl cups:pdf \
  :: lp -d pdf -o media=na_number-10_4.125x9.5in -o orientation-requested=4 one.pdf \
  :: "$envelope" one.pcl -o drawn.pdf --no-outline)
read -r raw_best raw_med <<<"${t[0]}"
read -r lpraw_best lpraw_med <<<"${t[1]}"
read -r pdf_best pdf_med <<<"${t[2]}"
read -r lppdf_best lppdf_med <<<"${t[3]}"
read -r draw_best draw_med <<<"${t[4]}"
echo "one envelope handed to a queue, best and median of $runs runs, taken by turns:"
printf "  %-44s %6s ms (median %6s)\n" \
  "cups_send one.pcl cups:raw" "$(ms "$raw_best")" "$(ms "$raw_med")" \
  "lp -o raw one.pcl (peer)" "$(ms "$lpraw_best")" "$(ms "$lpraw_med")" \
  "cups_send one.pcl cups:pdf (draws the PDF)" "$(ms "$pdf_best")" "$(ms "$pdf_med")" \
  "lp one.pdf, media and landscape (peer)" "$(ms "$lppdf_best")" "$(ms "$lppdf_med")" \
  "tavex-envelope one.pcl -o drawn.pdf" "$(ms "$draw_best")" "$(ms "$draw_med")"
echo "  ratio raw / lp $(ratio "$raw_best" "$lpraw_best") (median $(ratio "$raw_med" "$lpraw_med")), " \
  "PDF / lp $(ratio "$pdf_best" "$lppdf_best") (median $(ratio "$pdf_med" "$lppdf_med"))"
echo "jobs the server took: $(lpstat -W all -o | wc -l) of $((4 * (runs + 1)))"
