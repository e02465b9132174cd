#!/usr/bin/env bash
# Times tavex sync against vdirsyncer's own sync of the same address book, on a private
# radicale on loopback holding CARDS contacts: a first sync into an empty folder (tavex sync
# --setup and tavex sync, against vdirsyncer discover and sync into an empty vdir), and a sync
# with 10 contacts changed on the server since the last one (tavex sync, against vdirsyncer
# sync of a vdir that was in step too). Prints the best and the median wall time of each and
# tavex's ratio to vdirsyncer. The server is stopped at the end, also when the bench fails.
# Usage: bench/sync.sh [CARDS]   (default 10000; the build and data go to build-bench/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVEX_BENCH_DIR:-$root/build-bench}
cards=${1:-10000}
runs=${TAVEX_BENCH_RUNS:-3}

. "$root/bench/lib.sh"
for tool in /usr/bin/radicale vdirsyncer; do
  command -v "$tool" >/dev/null || { echo "sync.sh needs $tool (Debian's radicale, vdirsyncer)" >&2; exit 1; }
done
build_targets tavex
tavex=$build/bin/tavex

work=$(mktemp -d "${TMPDIR:-/tmp}/tavex-sync-bench-XXXXXX")
server_pid=
cleanup() {
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
book=http://127.0.0.1:$port/bench/book/
store=$work/store/collection-root/bench/book
mkdir -p "$store"
echo '{"tag": "VADDRESSBOOK"}' >"$store/.Radicale.props"
# The contacts as the server stores them, one file each, as phones write them.
awk -v n="$cards" -v dir="$store" 'BEGIN {
  for (i = 1; i <= n; i++) {
    f = sprintf("%s/c%05d.vcf", dir, i)
    printf "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c%05d\r\nFN:John Smith %d\r\nN:Smith;John %d;;;\r\n", i, i, i >f
    printf "TEL;TYPE=CELL:+1 555 %07d\r\nEMAIL;TYPE=INTERNET:person%d@example.com\r\n", i, i >f
    printf "ADR;TYPE=HOME:;Apt %d;%d Main Street;Springfield;IL;627%02d;USA\r\nEND:VCARD\r\n", i % 90, i, i % 100 >f
    close(f)
  }
}'
cat >"$work/radicale.conf" <<CONF
[server]
hosts = 127.0.0.1:$port
[auth]
type = none
[rights]
type = authenticated
[storage]
filesystem_folder = $work/store
[logging]
level = warning
CONF
/usr/bin/radicale --config "$work/radicale.conf" >"$work/radicale.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# vdirsyncer_config DIR: a plain vdirsyncer client of the book in DIR.
vdirsyncer_config() {
  mkdir -p "$1/cards" "$1/status"
  cat >"$1/config" <<CONF
[general]
status_path = "$1/status/"
[pair bench]
a = "bench_cards"
b = "bench_server"
collections = null
conflict_resolution = "b wins"
[storage bench_cards]
type = "filesystem"
path = "$1/cards/"
fileext = ".vcf"
[storage bench_server]
type = "carddav"
url = "$book"
CONF
}

first_tavex() {
  rm -rf "$work/first-tavex" && mkdir "$work/first-tavex" && : >"$work/first-tavex/names.dat"
  "$tavex" -C "$work/first-tavex" sync --setup "$book" && "$tavex" -C "$work/first-tavex" sync
}
first_vdirsyncer() {
  rm -rf "$work/first-vdir" && vdirsyncer_config "$work/first-vdir"
  vdirsyncer -c "$work/first-vdir/config" discover bench </dev/null &&
    vdirsyncer -c "$work/first-vdir/config" sync
}

# A sync of each beforehand, so the server's own cache is warm for both.
first_tavex >/dev/null 2>&1
first_vdirsyncer >/dev/null 2>&1
read -r t_best t_median v_best v_median < <(by_turns first_tavex :: first_vdirsyncer | tr '\n' ' '; echo)
records=$(grep -c $'\r' "$work/first-tavex/names.dat")
[ "$records" -eq "$cards" ] || { echo "the first sync brought $records records, not $cards" >&2; exit 1; }
echo "first sync of $cards contacts: tavex sync $(ms "$t_best") ms (median $(ms "$t_median")), vdirsyncer $(ms "$v_best") ms (median $(ms "$v_median")): ratio $(ratio "$t_best" "$v_best")"

# 10 changes: made on the server by a third client, then synced by each of the two, timed
# alone; the change is not part of either time.
phone=$work/phone
vdirsyncer_config "$phone"
vdirsyncer -c "$phone/config" discover bench </dev/null >/dev/null 2>&1
vdirsyncer -c "$phone/config" sync >/dev/null 2>&1
"$tavex" -C "$work/first-tavex" sync >/dev/null
vdirsyncer -c "$work/first-vdir/config" sync >/dev/null 2>&1
tavex_times=() vdir_times=()
for ((round = 1; round <= runs; round++)); do
  for i in $(seq 1 10); do
    f=$(printf '%s/cards/c%05d.vcf' "$phone" $((round * 10 + i)))
    sed -i "s/Main Street/Main Street Round $round/" "$f"
  done
  vdirsyncer -c "$phone/config" sync >/dev/null 2>&1
  start=$(now_us)
  "$tavex" -C "$work/first-tavex" sync >"$work/changes.out"
  tavex_times+=($(($(now_us) - start)))
  grep -c 'names.dat: changed' "$work/changes.out" | grep -qx 10 ||
    { echo "tavex sync did not bring the 10 changes:" >&2; cat "$work/changes.out" >&2; exit 1; }
  start=$(now_us)
  vdirsyncer -c "$work/first-vdir/config" sync >/dev/null 2>&1
  vdir_times+=($(($(now_us) - start)))
done
best_median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[1], a[int((NR + 1) / 2)] }'; }
read -r t_best t_median < <(best_median "${tavex_times[@]}")
read -r v_best v_median < <(best_median "${vdir_times[@]}")
echo "10 changes among $cards: tavex sync $(ms "$t_best") ms (median $(ms "$t_median")), vdirsyncer $(ms "$v_best") ms (median $(ms "$v_median")): ratio $(ratio "$t_best" "$v_best")"
