#!/bin/bash
# bash completion of sonvexa against the real program with two streams open: sub-commands,
# options of a sub-command, values of --format, stream IDs where an ID goes, files where a file
# goes.
#   completion_check.sh SONVEXA COMPLETION_SCRIPT
set -u
sonvexa=$1
source "$2"
status=0
dir=$(mktemp -d)
trap 'kill $t1 $t2 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
touch "$dir/night.wav"
"$sonvexa" tone CompAlpha --seconds 30 >/dev/null &
t1=$!
"$sonvexa" tone CompBeta --seconds 30 >/dev/null &
t2=$!
for _ in $(seq 100); do
  [ "$("$sonvexa" list --ids | wc -l)" -ge 2 ] && break
  sleep 0.1
done
expect() {  # expect "WORDS..." "WANTED"
  local want=$1; shift
  COMP_WORDS=("$sonvexa" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _sonvexa
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "FAIL: sonvexa $* <TAB>: got '$got', want '$want'"
    status=1
  fi
}
expect "record " reco
expect "play " pl
expect "--follow --format " record --f
expect "f32 s16 s24 " record --format ''
expect "CompAlpha CompBeta " record Comp
expect "CompAlpha " monitor CompBeta CompA
expect "$dir/night.wav " record --seconds 3 CompAlpha "$dir/ni"
expect "$dir/night.wav " play "$dir/ni"
expect "CompAlpha CompBeta " play "$dir/night.wav" ''
expect "--channels --chunks --chunks-from " play x.wav ID --ch
[ $status -eq 0 ] && echo "completion works"
exit $status
