#!/bin/sh
# Writes a names file of RECORDS five-field records with CR LF line ends, about 80 bytes a
# record, for the benchmarks: every third address line 3 is quoted around a comma, every
# seventh name is quoted, and the address words recur in every record, so that a search of
# the name field for them finds the text on every line, but never in the field.
# Usage: bench/make_names.sh RECORDS FILE
set -eu
awk -v n="$1" 'BEGIN {
  srand(7)
  split("Smith Jones Miller Brown Wilson Taylor Clark Walker Young Allen", last, " ")
  split("Main Oak Elm Pine Maple Cedar Lake Hill Park River", street, " ")
  split("Springfield Riverside Fairview Franklin Greenville Bristol Clinton Salem", town, " ")
  split("IL CA OH TX NY WA OR PA", state, " ")
  split("Margaret William Elizabeth Jonathan Catherine Benjamin Patricia Nicholas", first, " ")
  for (i = 1; i <= n; i++) {
    name = first[i % 8 + 1] " " i " " last[i % 10 + 1]
    if (i % 7 == 0) name = "\"" last[i % 10 + 1] ", " first[i % 8 + 1] " " i "\""
    place = town[i % 8 + 1] " " state[int(rand() * 8) + 1] " " sprintf("%05d", i % 100000)
    if (i % 3 == 0) place = "\"" town[i % 8 + 1] ", " state[i % 8 + 1] " " sprintf("%05d", i % 100000) "\""
    printf "%s,%d %s Street,Apartment %d,%s,USA\r\n", name, i % 9000 + 1, street[int(rand() * 10) + 1],
      i % 300, place
  }
}' > "$2"
