#!/usr/bin/env bash
# Checks the built HTML help: every page is well-formed HTML, every link and
# picture within the help leads to a file (and anchor) that is there, and
# every option of kelvane-cli is described on the command-line page.
#   check_help.sh HTML_DIR KELVANE_CLI
set -uo pipefail
dir=$1 cli=$2
status=0
problem() { echo "FAIL: $*"; status=1; }

command -v xmllint >/dev/null || { echo "skipped: xmllint is not installed"; exit 77; }
options=$("$cli" --help-all | grep -o -E '(^|[ ,])--?[a-z][a-z-]*' | sed -E 's/^[ ,]//' | sort -u)
cd "$dir" || exit 1
for page in *.html; do
  output=$(xmllint --html --noout "$page" 2>&1)
  [[ -z "$output" ]] || problem "$page: $output"
  for ref in $(grep -o -E '(href|src)="[^"]*"' "$page" | sed -E 's/^[a-z]+="(.*)"$/\1/'); do
    [[ "$ref" == *:* ]] && continue  # another scheme: not part of the help
    file=${ref%%#*}
    anchor=${ref#"$file"}
    anchor=${anchor#\#}
    [[ -z "$file" ]] && file=$page
    if [[ ! -f "$file" ]]; then
      problem "$page links to $ref, which is not there"
    elif [[ -n "$anchor" ]] && ! grep -q "id=\"$anchor\"" "$file"; then
      problem "$page links to $ref, but $file has no anchor $anchor"
    fi
  done
done

[[ -n "$options" ]] || problem "no options read from $cli --help-all"
for option in $options; do
  [[ "$option" == --help* || "$option" == -h ]] && continue
  grep -q -F -- "$option" kommandozeile.html || problem "kommandozeile.html does not describe $option"
done
((status == 0)) && echo "help pages in $dir are sound"
exit $status
