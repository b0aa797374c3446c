#!/bin/sh
# The man pages as man renders them: every page in MAN_DIR renders with `man -l` at 80 columns
# without a warning from groff, shows its NAME and SYNOPSIS, and every page that sonvexa(1)
# refers to is there.
#   man_check.sh MAN_DIR
set -u
dir=$1
status=0
fail() { echo "FAIL: $*"; status=1; }
pages=$(ls "$dir"/*.1 2>/dev/null)
[ -n "$pages" ] || fail "no pages in $dir"
for page in $pages; do
  name=$(basename "$page" .1)
  out=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "$name: man -l failed"
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$name: groff warns: $warnings"
  printf '%s\n' "$out" | grep -q '^NAME' || fail "$name: no NAME section"
  printf '%s\n' "$out" | grep -q '^SYNOPSIS' || fail "$name: no SYNOPSIS section"
  printf "%s\n" "$out" | grep -q "^       $name  *-  *" || fail "$name: NAME does not name $name"
  long=$(printf '%s\n' "$out" | awk 'length > 80')
  [ -z "$long" ] || fail "$name: lines wider than 80 columns: $long"
done
for ref in $(MANWIDTH=80 man -l "$dir/sonvexa.1" | sed -n '/^SEE ALSO/,$ p' |
             grep -o 'sonvexa-[a-z]*([0-9])\|Sonvexa_Test_Client([0-9])' | sed 's/(.*//'); do
  [ -f "$dir/$ref.1" ] || fail "sonvexa(1) refers to $ref(1), which is missing"
done
[ $status -eq 0 ] && echo "all pages render"
exit $status
