#!/usr/bin/env bash
# On a pseudo-terminal wine gives sealwick.exe a real console: its text goes
# through WriteConsoleW as UTF-16 and comes out on the terminal as the
# Chinese banner, whatever the console's code page.
#   console.sh PROGRAM.exe WINE_RUN
set -euo pipefail
exe=$(realpath "$1")
wine_run=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir work
# The program stops itself only when killed; 15 s shows the banner and status lines.
(cd work && LC_ALL=C.UTF-8 LANG=zh_CN.UTF-8 timeout 15 script -qec "$wine_run $exe" /dev/null \
  >"$dir/screen" 2>&1 </dev/null) || true
if ! grep -q "sealwick v1.0.1 | 自动化数字水印机器人 | " screen || ! grep -q '\[Status\]' screen; then
  echo "the console did not show the banner and the status line:"
  head -c 600 screen | cat -v
  exit 1
fi
