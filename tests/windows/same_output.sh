#!/usr/bin/env bash
# Marks the same inputs with the Linux program and with sealwick.exe under
# wine and compares what they write: pictures byte for byte; PDFs byte for
# byte once the parts that depend on the moment of writing are masked (the
# dates, the /ID file identifier), or, where those sit inside a compressed
# object stream or in strings encrypted afresh, after qpdf expands both files
# the same way. Inputs: the
# pictures and PDFs of tests/windows/inputs.py and the PDFs of tests/crashers;
# with SEALWICK_BENCH_INPUTS=1 also the benchmark inputs (made by
# bench/peers/gen.sh: 24-megapixel pictures and large PDFs, minutes more).
#   same_output.sh LINUX_PROGRAM WINDOWS_PROGRAM [INPUT...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(realpath "$1")
windows=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

inputs=("$@")
if [[ ${#inputs[@]} -eq 0 ]]; then
  /usr/bin/python3 "$root/tests/windows/inputs.py" "$work/made"
  inputs+=("$work"/made/* "$root"/tests/crashers/pdf/*.pdf)
  if [[ ${SEALWICK_BENCH_INPUTS:-0} == 1 ]]; then
    "$root/bench/peers/gen.sh" "$work/peers" >/dev/null
    inputs+=("$work"/peers/*.pdf "$work"/peers/*.jpg "$work"/peers/*.png)
  fi
fi

# Runs one program in its own working folder until every input is either
# marked or has failed in a whole pass, then stops it.
mark() {
  local dir=$1; shift
  mkdir -p "$dir/input"
  cp "${inputs[@]}" "$dir/input/"
  printf 'all | ./input | ./output | CONFIDENTIAL | 0.3\n' >"$dir/tasks.txt"
  (cd "$dir" && exec "$@" >"$dir.log" 2>&1) &
  local pid=$! deadline=$((SECONDS + 600)) last="" same=0
  # Settled: the input folder unchanged for 15 s (longer than the pause
  # between passes, so a failing file has been tried again meanwhile).
  while ((SECONDS < deadline)); do
    sleep 1
    local now; now=$(ls "$dir/input" | sort | md5sum)
    if [[ $now == "$last" ]]; then ((++same)); else same=0; last=$now; fi
    ((same >= 15)) && break
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

mark "$work/linux" "$linux" &
mark "$work/windows" "$root/scripts/wine-run" "$windows"
wait

# Masks what depends on the moment of writing: the dates and the identifier.
mask() {
  perl -0777 -pe 's/\((D:\d{14}[^)]*)\)/(D:masked)/g; s{/ID\s*\[\s*<[0-9a-fA-F]*>\s*<[0-9a-fA-F]*>\s*\]}{/ID[masked]}g' "$1"
}
expand() {
  qpdf --qdf --object-streams=disable "$1" - 2>/dev/null | mask /dev/stdin | grep -av '^%% Original object ID' || true
}

status=0 compared=0
for name in $(cd "$work/linux" && find input output -type f | sort); do
  a="$work/linux/$name" b="$work/windows/$name"
  if [[ ! -f "$b" ]]; then
    echo "DIFFERENT $name: missing from the Windows run"; status=1; continue
  fi
  compared=$((compared + 1))
  if cmp -s "$a" "$b"; then continue; fi
  if [[ $name == output/*.pdf ]]; then
    if cmp -s <(mask "$a") <(mask "$b"); then continue; fi
    if cmp -s <(expand "$a") <(expand "$b"); then
      echo "same once qpdf has expanded both (dates in object streams, encrypted strings): $name"
      continue
    fi
  fi
  echo "DIFFERENT $name"; status=1
done
for name in $(cd "$work/windows" && find input output -type f | sort); do
  [[ -f "$work/linux/$name" ]] || { echo "DIFFERENT $name: only in the Windows run"; status=1; }
done
# Every made input must come out marked, or the comparison proves little.
if [[ -d $work/made ]]; then
  made=$(ls "$work/made" | wc -l)
  marked=$( (find "$work/linux/output" -type f 2>/dev/null || true) | wc -l)
  if ((marked < made)); then
    echo "the Linux program marked $marked files of the $made made for this check"; status=1
  fi
fi
echo "same_output: $compared files compared, $( ((status == 0)) && echo 'all the same' || echo 'differences above')"
exit $status
