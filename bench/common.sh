# Shared set-up of the peer scripts, sourced after setting `bench_target` (the
# Google Benchmark executable to build) and `input_marker` (an input file that
# exists once the inputs are made). Sets here, root, build (from $1), peers,
# inputs, bench and work (a folder removed on exit).
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
peers=$here/peers
inputs=${SEALWICK_BENCH_INPUTS:-$here/inputs}

if [[ ! -f "$inputs/$input_marker" ]]; then
  "$peers/gen.sh" "$inputs"
fi
cmake --build "$build" --target "$bench_target" >/dev/null
bench=$build/bench/$bench_target

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes to $work/DOC.NAME.kb the largest peak memory, in KiB, of three runs
# of the command held in the variable NAME.
record_peaks() {
  local doc=$1 peer peak kb
  shift
  for peer in "$@"; do
    peak=0
    for _ in 1 2 3; do
      kb=$(/usr/bin/time -f %M ${!peer} 2>&1 >/dev/null | tail -1)
      (( kb > peak )) && peak=$kb
    done
    echo "$peak" >"$work/$doc.$peer.kb"
  done
}
