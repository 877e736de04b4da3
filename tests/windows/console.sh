#!/usr/bin/env bash
# On a pseudo-terminal wine gives sealwick.exe a real console: its text goes
# through WriteConsoleW as UTF-16 and comes out on the terminal right,
# whatever the console's code page. Checked for the banner in the language
# LANG chooses or, with LANG unset, the one of the user's interface (which
# wine takes from the locale), and for the event log on the console.
#   console.sh PROGRAM.exe WINE_RUN
set -euo pipefail
exe=$(realpath "$1")
wine_run=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
english="sealwick v[0-9.]+ \| Automated Watermarking Bot \| "
chinese="sealwick v[0-9.]+ \| 自动化数字水印机器人 \| "

# run NAME ENV...: sealwick.exe in a fresh folder with ENV (LANG unset unless
# given), its screen in $dir/NAME.screen. It stops only when killed; 15 s
# show the banner and the status line.
run() {
  local name=$1
  shift
  mkdir -p "$dir/$name/中文"
  printf 'c | 中文 | out | x | 0.3\n' >"$dir/$name/tasks.txt"
  (cd "$dir/$name" && env -u LANG "$@" timeout 15 script -qec "$wine_run $exe" /dev/null \
    >"$dir/$name.screen" 2>&1 </dev/null) || true
}

status=0
expect() {  # NAME PATTERN (grep -E)
  if ! grep -qE "$2" "$dir/$1.screen" || ! grep -q '\[Status\]' "$dir/$1.screen"; then
    echo "$1: the console did not show '$2' and the status line:"
    head -c 600 "$dir/$1.screen" | cat -v
    echo
    status=1
  fi
}
run lang LC_ALL=C.UTF-8 LANG=zh_CN.UTF-8
run chinese-ui LC_ALL=zh_CN.UTF-8
run english-ui LC_ALL=C.UTF-8
run log LC_ALL=C.UTF-8 SEALWICK_LOG=-
expect lang "$chinese"
expect chinese-ui "$chinese"
expect english-ui "$english"
# The console shows tabs as blanks.
expect log "task +tasks\.txt:1 +c +中文 +out"
exit $status
