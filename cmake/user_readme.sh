#!/bin/sh
# user_readme.sh README OUT: the README a user gets with the package, made from the developer's:
# the parts between <!-- user --> and <!-- /user -->, less those between <!-- dev --> and
# <!-- /dev --> inside them, so that the text is written once.
set -eu
awk '
  $0 == "<!-- user -->" { user = 1; next }
  $0 == "<!-- /user -->" { user = 0; print ""; next }
  $0 == "<!-- dev -->" { dev = 1; next }
  $0 == "<!-- /dev -->" { dev = 0; next }
  /^# / { print; next }
  user && !dev { print }
' "$1" | cat -s >"$2.new"
mv "$2.new" "$2"
