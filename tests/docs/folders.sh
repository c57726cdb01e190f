#!/usr/bin/env bash
# tests/README.md describes every folder of tests/: each folder (but the
# installed node_modules and the links test's small manual) has its row,
# "| `FOLDER/` | ...", and each row names a folder that is there.
# Usage: folders.sh ROOT. Prints each folder without a row and each row
# without a folder; status 0 when there are none, 1 otherwise.
set -euo pipefail
export LC_ALL=C.UTF-8
root=${1:?usage: folders.sh ROOT}
cd "$root/tests"

folders=$(find . -mindepth 1 -type d -not -path '*/node_modules*' -not -path './docs/broken*' |
  sed 's|^\./||; s|$|/|' | sort)
# shellcheck disable=SC2016 # the backquotes are the table's, not a command
rows=$(sed -n 's/^| `\([^`]*\/\)` |.*/\1/p' README.md | sort)

status=0
while read -r f; do
  echo "tests/$f: no row in tests/README.md"
  status=1
done < <(comm -23 <(echo "$folders") <(echo "$rows"))
while read -r r; do
  echo "tests/README.md: a row for $r, which is not a folder of tests/"
  status=1
done < <(comm -13 <(echo "$folders") <(echo "$rows"))
exit "$status"
