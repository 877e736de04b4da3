#!/usr/bin/env bash
# sealwick.exe as a service of wine's service manager: `net start` starts it
# in the working folder named on its command line, where it marks a picture
# and logs to sealwick.log; `sc stop` ends it while it writes a large
# picture, and the half-written output is removed. Started again and
# stopped in its pause between passes, it ends at once with its stop line.
#   service.sh PROGRAM.exe WINE_RUN
set -euo pipefail
exe=$(realpath "$1")
wine_run=$(realpath "$2")
dir=$(mktemp -d)
name=sealwick-test-$$
trap '"$wine_run" sc delete "$name" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
work="$dir/work folder"
mkdir -p "$work/input"
cp "$exe" "$dir/sealwick.exe"
# A small picture, and a large one whose output stays half-written for a while.
picture() { python3 "$(dirname "$0")/png.py" "$@"; }
picture 40 30 "$work/input/small.png"
picture 12000 9000 "$dir/big.png"
printf 'pictures | .\\input | .\\output | x | 0.3\r\n' >"$work/tasks.txt"

windows() { "$wine_run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
fail() { echo "$*"; cat "$work/sealwick.log" 2>/dev/null; exit 1; }
waitFor() {  # PATH-PATTERN SECONDS
  for _ in $(seq $(($2 * 20))); do compgen -G "$1" >/dev/null && return 0; sleep 0.05; done
  return 1
}

"$wine_run" sc create "$name" binPath= "\"$(windows "$dir/sealwick.exe")\" \"$(windows "$work")\"" >/dev/null ||
  fail "sc create failed"
"$wine_run" net start "$name" >/dev/null 2>&1 || fail "net start failed"
waitFor "$work/input/small.png.marked" 30 || fail "the service marked nothing"
[[ -s "$work/output/small.png" ]] || fail "no output of small.png"
[[ -f "$work/sealwick.log" ]] || fail "no event log in the working folder"

cp "$dir/big.png" "$work/input/big.png"
waitFor "$work/output/big.png.sealwick-*.tmp" 60 || fail "no temporary output seen"
# sc stop only asks; wine takes a few seconds to hand the request over.
"$wine_run" sc stop "$name" >/dev/null 2>&1 || fail "sc stop failed"
for _ in $(seq 120); do "$wine_run" sc query "$name" | grep -q STOPPED && break; sleep 0.5; done
"$wine_run" sc query "$name" | grep -q STOPPED || fail "not stopped: $("$wine_run" sc query "$name")"
status=0
if compgen -G "$work/output/*.tmp" >/dev/null; then echo "the temporary output was left behind"; status=1; fi
if [[ -e "$work/output/big.png" || -e "$work/input/big.png.marked" ]]; then echo "marked although stopped"; status=1; fi
log=$(cat "$work/sealwick.log")
grep -q $'\tstart\tsealwick .*\t'"$(windows "$work" | sed 's/[][\\.*^$]/\\&/g')"'$' <<<"$log" ||
  { echo "no start line naming the working folder"; status=1; }
grep -q $'\tmark\tpictures\t.*small.png\tok\t' <<<"$log" || { echo "no mark line"; status=1; }
grep -q $'\tstop\tservice stop$' <<<"$log" || { echo "no stop line"; status=1; }

# In the pause: nothing left to mark, so the first pass is over at once.
rm -f "$work/input/big.png"
"$wine_run" net start "$name" >/dev/null 2>&1 || fail "net start failed the second time"
for _ in $(seq 200); do [[ $(grep -c $'\tstart\t' "$work/sealwick.log") == 2 ]] && break; sleep 0.05; done
sleep 1
asked=$(date +%s%N)
"$wine_run" sc stop "$name" >/dev/null 2>&1 || fail "sc stop failed the second time"
for _ in $(seq 200); do "$wine_run" sc query "$name" | grep -q STOPPED && break; sleep 0.05; done
took=$(( ($(date +%s%N) - asked) / 1000000 ))
(( took < 3000 )) || { echo "stopped in its pause after $took ms"; status=1; }
[[ $(grep -c $'\tstop\tservice stop$' "$work/sealwick.log") == 2 ]] ||
  { echo "no stop line after a stop in the pause"; status=1; }
[[ $status == 0 ]] || cat "$work/sealwick.log"
exit $status
