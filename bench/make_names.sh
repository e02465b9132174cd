#!/bin/sh
# Writes a names file of RECORDS five-field records with CR LF line ends, about 80 bytes a
# record, for the benchmarks: every third address line 3 is quoted around a comma, every
# seventh name is quoted, and the address words recur in every record, so that a search of
# the name field for them finds the text on every line, but never in the field.
# SHAPE changes that:
#   mixed   mixed case with code page 437 letters, an empty address line 2 in every record, an
#           empty line 4 in every other one, and a quoted "City, ST ZIP" in every record
#   quoted  every field quoted
# Usage: bench/make_names.sh RECORDS FILE [plain|mixed|quoted]
set -eu
LC_ALL=C awk -v n="$1" -v shape="${3:-plain}" 'BEGIN {
  srand(7)
  split("Smith Jones Miller Brown Wilson Taylor Clark Walker Young Allen", last, " ")
  split("Main Oak Elm Pine Maple Cedar Lake Hill Park River", street, " ")
  split("Springfield Riverside Fairview Franklin Greenville Bristol Clinton Salem", town, " ")
  split("IL CA OH TX NY WA OR PA", state, " ")
  split("Margaret William Elizabeth Jonathan Catherine Benjamin Patricia Nicholas", first, " ")
  if (shape == "mixed") {
    # Code page 437: u, e, a with diaeresis or accent, and capital A, O, U with diaeresis.
    split("M\201ller J\202r\224me Ren\202e B\204cker \216rnst \231sterberg \232lrich Gr\201n Sch\224n D\201rr", last, " ")
    split("mArgaret wiLLiam ElIzabeth jonAthan CATherine beNjamin pAtricia NicHolas", first, " ")
    split("Main oAK ELM piNe Maple cEDar lake HiLL pArk RiVer", street, " ")
  }
  if (shape != "plain" && shape != "mixed" && shape != "quoted") {
    print "make_names.sh: no shape " shape > "/dev/stderr"
    exit 1
  }
  for (i = 1; i <= n; i++) {
    name = first[i % 8 + 1] " " i " " last[i % 10 + 1]
    r_state = rand()  # drawn in this order, so that the plain shape stays as it always was
    line1 = i % 9000 + 1 " " street[int(rand() * 10) + 1] (shape == "mixed" ? " StReet" : " Street")
    line2 = "Apartment " i % 300
    line4 = "USA"
    if (shape == "mixed") {
      place = "\"" town[i % 8 + 1] ", " state[i % 8 + 1] " " sprintf("%05d", i % 100000) "\""
      line2 = ""
      if (i % 2 == 0) line4 = ""
      if (i % 7 == 0) name = "\"" last[i % 10 + 1] ", " first[i % 8 + 1] " " i "\""
    } else if (shape == "quoted") {
      place = town[i % 8 + 1] ", " state[i % 8 + 1] " " sprintf("%05d", i % 100000)
      name = (i % 7 == 0) ? last[i % 10 + 1] ", " first[i % 8 + 1] " " i : name
      name = "\"" name "\""; line1 = "\"" line1 "\""; line2 = "\"" line2 "\""
      place = "\"" place "\""; line4 = "\"" line4 "\""
    } else {
      if (i % 7 == 0) name = "\"" last[i % 10 + 1] ", " first[i % 8 + 1] " " i "\""
      place = town[i % 8 + 1] " " state[int(r_state * 8) + 1] " " sprintf("%05d", i % 100000)
      if (i % 3 == 0) place = "\"" town[i % 8 + 1] ", " state[i % 8 + 1] " " sprintf("%05d", i % 100000) "\""
    }
    printf "%s,%s,%s,%s,%s\r\n", name, line1, line2, place, line4
  }
}' > "$2"
