# What the bash benches share: the Release build of what they time, the envelope job of the
# sample record, and the loop that times commands by turns. Sourced after setting root,
# build and runs.

# build_targets TARGET...: a Release build in $build; its log goes to standard error if it fails.
build_targets() {
  mkdir -p "$build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$build" --target "$@" -j "$(($(nproc) < 8 ? $(nproc) : 8))"; } \
    >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    exit 1
  fi
}

# The job the search program sends for the sample record, with the sample env.dat.
sample_job() {
  printf '\033(s1P\r\n\033(s4101T\r\n\033&l1O\r\n'
  printf '\r\n%.0s' 1 2 3 4 5 6
  printf '\033&a 40 L\r\nJOHN A. SMITH\r\n123 MAIN STREET\r\nAPT 4B\r\nSPRINGFIELD, IL 62704\r\n\r\n'
  printf '\033&l0H\r\n\033E\r\n'
}

now_us() { echo "${EPOCHREALTIME/./}"; }

# Runs the commands (separated by ::) by turns, so that all meet the same load on the
# machine, a round that warms the page cache first, then $runs rounds; prints a line for each
# command: its best and its median wall time in microseconds. A command may be a shell
# function. One that fails stops the bench.
by_turns() {
  local -a cmds=() cur=()
  local arg
  for arg in "$@"; do
    if [ "$arg" = "::" ]; then cmds+=("${cur[*]@Q}"); cur=(); else cur+=("$arg"); fi
  done
  cmds+=("${cur[*]@Q}")
  local -A times=()
  local i c start
  for ((i = 0; i <= runs; i++)); do
    for c in "${!cmds[@]}"; do
      start=$(now_us)
      eval "${cmds[$c]}" >/dev/null 2>&1 || { echo "failed: ${cmds[$c]}" >&2; exit 1; }
      ((i > 0)) && times[$c]+="$(($(now_us) - start)) "
    done
  done
  for c in "${!cmds[@]}"; do
    best_and_median "${times[$c]}"
  done
}

# best_and_median "T1 T2 ...": the smallest and the middle of the times, on one line.
best_and_median() {
  local sorted
  sorted=$(tr ' ' '\n' <<<"$1" | grep . | sort -n)
  echo "$(head -1 <<<"$sorted") $(sed -n "$((($(wc -l <<<"$sorted") + 1) / 2))p" <<<"$sorted")"
}

ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / (b > 0 ? b : 1) }'; }

# The peak memory of a command in KiB ("?" without GNU time).
max_rss_kb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
  else
    echo "?"
  fi
}

# make_cards N FILE: N contacts as phones and mail programs write them: vCard 3.0 with a
# folded ADR line, escaped commas and letters outside code page 437 in one card of four.
make_cards() {
  awk -v n="$1" 'BEGIN {
    for (i = 1; i <= n; i++) {
      printf "BEGIN:VCARD\r\nVERSION:3.0\r\n"
      if (i % 4 == 0) printf "N:Wi\305\233niewski;\305\201ukasz;;;\r\nFN:\305\201ukasz Wi\305\233niewski %d\r\n", i
      else printf "N:Smith;John;A.;;\r\nFN:Smith\\, John %d\r\n", i
      printf "TEL;TYPE=CELL:+1 555 %07d\r\nEMAIL;TYPE=INTERNET:person%d@example.com\r\n", i, i
      printf "ADR;TYPE=HOME:;Apt %d;%d Main Street North\\, Building Seven;Spring\r\n field;IL;627%02d;USA\r\n", i % 90, i, i % 100
      printf "END:VCARD\r\n"
    }
  }' >"$2"
}

# make_rows N FILE: N CSV rows as mail programs write them, alike the cards of make_cards.
make_rows() {
  awk -v n="$1" 'BEGIN {
    printf "Name,Street,City,State,ZIP,Country\r\n"
    for (i = 1; i <= n; i++) {
      if (i % 4 == 0) name = "\305\201ukasz Wi\305\233niewski " i
      else name = "\"Smith, John " i "\""
      printf "%s,%d Main Street North,Springfield,IL,627%02d,USA\r\n", name, i, i % 100
    }
  }' >"$2"
}

# timed_rounds NAME-OF-RESTORE CMD... : best and median microseconds of each command by turns,
# the file put back before each command (not timed).
timed_rounds() {
  local restore="$1" i c start
  shift
  local -A times=()
  for ((i = 0; i <= runs; i++)); do
    for c in "$@"; do
      "$restore"
      start=$(now_us)
      "$c" >/dev/null 2>&1 || { echo "failed: $c" >&2; exit 1; }
      ((i > 0)) && times[$c]+="$(($(now_us) - start)) "
    done
  done
  for c in "$@"; do
    echo "$c $(best_and_median "${times[$c]}")"
  done
}
