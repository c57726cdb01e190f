#!/usr/bin/env bash
# Every relative link of the manual names something that is there: in
# ROOT/README.md, ROOT/CONTRIBUTING.md and ROOT/docs/*.md, a link's file must
# exist, and its #anchor (alone: this file; after a .md file: that file) must be
# a heading of that file by GitHub's rule (lower case, spaces to "-", every
# character but letters, digits, "-" and "_" dropped; a repeated heading gets
# "-1", "-2", ...). Links to other sites are not followed. Text inside fenced
# code blocks and inline code is not read as links.
# Usage: links.sh ROOT. Prints each broken link as FILE:LINE: what is wrong,
# then "N broken links"; status 0 when there are none, 1 otherwise.
set -euo pipefail
export LC_ALL=C.UTF-8
root=${1:?usage: links.sh ROOT}
cd "$root"

# The anchors of a markdown file's headings, one a line.
anchors() {
  awk '/^```/ { fence = !fence; next }
       !fence && /^##?#?#?#?#? / { sub(/^#+ +/, ""); sub(/ +#* *$/, ""); print }' "$1" |
    sed -E 's/.*/\L&/; s/[^[:alnum:] _-]//g; s/ /-/g' |
    awk '{ n = seen[$0]++; print (n ? $0 "-" n : $0) }'
}

# The relative link targets of a file, as LINE<TAB>TARGET.
links() {
  awk '/^```/ { fence = !fence; next }
       !fence {
         line = $0
         gsub(/`[^`]*`/, "", line)
         while (match(line, /\]\([^) ]+\)/)) {
           print NR "\t" substr(line, RSTART + 2, RLENGTH - 3)
           line = substr(line, RSTART + RLENGTH)
         }
       }' "$1" | grep -vE $'\t''([a-z]+:|//)' || true
}

declare -A known
has_anchor() {
  local file=$1 anchor=$2
  [ -v "known[$file]" ] || known[$file]=$'\n'"$(anchors "$file")"$'\n'
  [[ ${known[$file]} == *$'\n'"$anchor"$'\n'* ]]
}

broken=0
report() {
  echo "$1: $2"
  broken=$((broken + 1))
}

pages=(README.md CONTRIBUTING.md)
for page in docs/*.md; do
  [ -e "$page" ] && pages+=("$page")
done
for page in "${pages[@]}"; do
  [ -e "$page" ] || continue
  dir=$(dirname "$page")
  while IFS=$'\t' read -r line target; do
    path=${target%%#*}
    if [ -z "$path" ]; then
      file=$page
    else
      file=$path
      [ "$dir" = . ] || file=$dir/$path
      if [ ! -e "$file" ]; then
        report "$page:$line" "$target: no file $file"
        continue
      fi
    fi
    if [[ $target == *'#'* ]] && [[ $file == *.md ]]; then
      has_anchor "$file" "${target#*#}" ||
        report "$page:$line" "$target: no heading of $file has the anchor #${target#*#}"
    fi
  done < <(links "$page")
done
echo "$broken broken links"
[ "$broken" -eq 0 ]
