#!/usr/bin/env bash
# Ctrl+C reaches sealwick.exe's console control handler (wine turns a SIGINT
# into CTRL_C_EVENT): the half-written output is removed and the program ends.
# Sent from the host, as wine does not deliver GenerateConsoleCtrlEvent.
#   ctrl_c.sh PROGRAM.exe WINE_RUN
set -euo pipefail
exe=$(realpath "$1")
wine_run=$(realpath "$2")
dir=$(mktemp -d)
trap 'kill -KILL $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/input"
# A large picture, so that its output stays half-written for a while.
python3 - "$dir/input/big.png" <<'PY'
import struct, sys, zlib
w, h = 8000, 6000
rows = b"".join(b"\0" + (bytes((x * 7 + y) & 255 for x in range(256)) * (w * 3 // 256 + 1))[:w * 3]
               for y in range(h // 100))
data = zlib.compress(rows * 100, 1)
def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
printf 'big | ./input | ./output | x | 0.3\n' >"$dir/tasks.txt"
cd "$dir"
"$wine_run" "$exe" >"$dir/out.log" 2>&1 &
pid=$!
for _ in $(seq 3000); do
  compgen -G 'output/big.png.sealwick-*.tmp' >/dev/null && break
  sleep 0.01
done
compgen -G 'output/big.png.sealwick-*.tmp' >/dev/null || { echo "no temporary output seen"; cat "$dir/out.log"; exit 1; }
kill -INT "$pid"
status=0
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "still running after Ctrl+C"; status=1; fi
wait "$pid" 2>/dev/null || true
if compgen -G 'output/*.tmp' >/dev/null; then echo "the temporary output was left behind"; status=1; fi
if [[ -e output/big.png || -e input/big.png.marked ]]; then echo "marked although stopped"; status=1; fi
exit $status
