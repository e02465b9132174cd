#!/usr/bin/env bash
# The layering is enforced by the include roots (cmake/TavexTargets.cmake): a header of a layer
# that is not linked is not found. A quoted include is also looked up beside the including file,
# though, which would get round that; this check refuses every include that could be found that
# way, except a tests/ folder's own fixtures. Usage: check_includes.sh [SOURCE-ROOT]
set -uo pipefail

root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)"
status=0
while IFS= read -r -d '' file; do
  dir="$(dirname "$file")"
  while IFS=: read -r line name; do
    if [[ "$name" == *..* ]]; then
      echo "${file#"$root"/}:$line: \"$name\" climbs out of its folder"
      status=1
    elif [[ "$name" != */* ]]; then
      if [[ "$(basename "$dir")" != tests || ! -f "$dir/$name" ]]; then
        echo "${file#"$root"/}:$line: \"$name\" is not from the source root"
        status=1
      fi
    elif [ -e "$dir/$name" ]; then
      echo "${file#"$root"/}:$line: \"$name\" is found beside the file, round the include roots"
      status=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(find "$root" \( -name '.git' -o -name 'build*' -o -name demo \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
exit $status
