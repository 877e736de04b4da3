#!/usr/bin/env bash
# The installer under wine's msiexec, in a wine prefix of its own (made once,
# kept between runs; removed when a run fails, so the next starts clean):
# 1. the newest version, silently with START=0: the service is registered to
#    start automatically in C:\ProgramData\sealwick, made with its example
#    tasks.txt and input folder, and is not running; an older version is
#    then refused; the uninstall removes the service, its event-log source
#    and the program and keeps the data folder.
# 2. an older version with DATADIR: the service runs there and marks a
#    picture; stopped, then upgraded by the newer version without DATADIR, it
#    keeps its folder, the edited tasks.txt and the log, and runs again;
#    uninstalled, the data folder is kept.
#   msi.sh PROGRAM.exe WINE_RUN PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$(realpath "$1")
wine_run=$(realpath "$2")
export SEALWICK_WINEPREFIX=$3
dir=$(mktemp -d)
drive=$SEALWICK_WINEPREFIX/drive_c
# Ends the prefix's wine server, which this test's msiexec and service run in.
stop_wine() { WINEPREFIX=$SEALWICK_WINEPREFIX wineserver -k 2>/dev/null && WINEPREFIX=$SEALWICK_WINEPREFIX wineserver -w || true; }
cleanup() {
  status=$?
  stop_wine
  [[ $status == 0 ]] || rm -rf "$SEALWICK_WINEPREFIX"
  rm -rf "$dir"
  exit $status
}
trap cleanup EXIT
# A run that was killed may have left sealwick installed: start afresh.
if [[ -e "$drive/Program Files/sealwick" ]]; then stop_wine; rm -rf "$SEALWICK_WINEPREFIX"; fi
rm -rf "$drive/ProgramData/sealwick" "$drive/sealwick data"

# An older and a newer build of the same program.
version=$(sed -n 's/^project(sealwick VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
newer=${version%.*}.$((${version##*.} + 1))
mkdir "$dir/build"
cp "$exe" "$dir/build/sealwick.exe"
"$root/scripts/package-windows" "$dir/build" >/dev/null
SEALWICK_VERSION=$newer "$root/scripts/package-windows" "$dir/build" >/dev/null
old_msi=$dir/build/sealwick-$version-windows-x64.msi
new_msi=$dir/build/sealwick-$newer-windows-x64.msi

wine() { "$wine_run" "$@"; }
windows() { local path=${1//\//\\}; echo "Z:$path"; }  # wine's Z: is the root
msiexec() {  # ACTION MSI [PROPERTY=VALUE...]: the log goes to $dir/msiexec.log
  wine msiexec "$1" "$(windows "$2")" /qn /l*v "$(windows "$dir/msiexec.log")" "${@:3}" >/dev/null 2>&1
}
fail() {
  echo "$*"
  cat "$data/sealwick.log" 2>/dev/null
  tail -n 40 "$dir/msiexec.log" 2>/dev/null | tr -d '\r'
  exit 1
}
key='HKLM\System\CurrentControlSet\Services\sealwick'
service() { wine reg query "$key" 2>/dev/null | tr -d '\r'; }
events='HKLM\System\CurrentControlSet\Services\EventLog\Application\sealwick'
eventSource() { wine reg query "$events" 2>/dev/null | tr -d '\r'; }
state() { wine sc query sealwick 2>/dev/null | sed -n 's/^ *STATE *: [0-9]* *//p' | tr -d '\r'; }
waitState() {  # STATE SECONDS
  for _ in $(seq $(($2 * 2))); do [[ $(state) == "$1" ]] && return 0; sleep 0.5; done
  return 1
}
installed() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    sed -n 's/^ *DisplayVersion *REG_SZ *//p' | tr -d '\r'
}
# The service's registration: automatic start, its own virtual account, and
# the working folder, quoted, after the program's path (which Windows
# Installer quotes too, and wine's does not).
registered() {  # WINDOWS-FOLDER
  local entry program='C:\Program Files\sealwick\sealwick.exe'
  entry=$(service)
  grep -qE '^ *Start +REG_DWORD +0x2$' <<<"$entry" || fail "not started automatically: $entry"
  grep -qE '^ *ObjectName +REG_SZ +NT SERVICE\\sealwick$' <<<"$entry" || fail "not its own account: $entry"
  case $(sed -n 's/^ *ImagePath *REG_SZ *//p' <<<"$entry") in
    "$program \"$1\"" | "\"$program\" \"$1\"") ;;
    *) fail "command line: $entry" ;;
  esac
  # The event log's source, whose message is in the program.
  entry=$(eventSource)
  grep -qE '^ *EventMessageFile +REG_SZ +C:\\Program Files\\sealwick\\sealwick\.exe$' <<<"$entry" ||
    fail "no event-log source: $entry"
}
gone() {
  if wine reg query "$key" >/dev/null 2>&1; then fail "the service is still registered: $(service)"; fi
  if wine reg query "$events" >/dev/null 2>&1; then fail "the event-log source stays: $(eventSource)"; fi
  [[ ! -e "$drive/Program Files/sealwick" ]] || fail "left: $(ls "$drive/Program Files/sealwick")"
  [[ -z $(installed) ]] || fail "still listed as installed: $(installed)"
}

# 1. Defaults with START=0; a downgrade; the uninstall.
data=$drive/ProgramData/sealwick
msiexec /i "$new_msi" START=0 || fail "install of $newer failed"
registered 'C:\ProgramData\sealwick\'
[[ $(state) == STOPPED ]] || fail "started although START=0: $(state)"
for file in sealwick.exe README.txt "Running at logon.txt"; do
  [[ -f "$drive/Program Files/sealwick/$file" ]] || fail "no $file in C:\\Program Files\\sealwick"
done
grep -q '^Copyright | \./input | \./output | ' "$data/tasks.txt" ||
  fail "no example tasks.txt in C:\\ProgramData\\sealwick"
[[ -d "$data/input" ]] || fail "no input folder in C:\\ProgramData\\sealwick"
if msiexec /i "$old_msi"; then fail "$version installed over $newer"; fi
[[ $(installed) == "$newer" ]] || fail "after the refused downgrade: $(installed)"
msiexec /x "$new_msi" || fail "uninstall failed"
gone
[[ -f "$data/tasks.txt" && -d "$data/input" ]] || fail "the uninstall removed C:\\ProgramData\\sealwick's files"

# 2. Another working folder; the service marks; an upgrade keeps the folder.
data="$drive/sealwick data"
msiexec /i "$old_msi" 'DATADIR=C:\sealwick data' || fail "install of $version failed"
registered 'C:\sealwick data\'
waitState RUNNING 30 || fail "not running: $(state)"
python3 "$here/png.py" 40 30 "$data/input/small.png"
for _ in $(seq 400); do [[ -e "$data/input/small.png.marked" ]] && break; sleep 0.1; done
[[ -s "$data/output/small.png" && -e "$data/input/small.png.marked" ]] || fail "the service marked nothing"
printf '# kept by upgrades\r\n' >>"$data/tasks.txt"
cp "$data/tasks.txt" "$dir/tasks.txt"
wine sc stop sealwick >/dev/null 2>&1 || fail "sc stop failed"
waitState STOPPED 60 || fail "not stopped: $(state)"
cp "$data/sealwick.log" "$dir/sealwick.log"

msiexec /i "$new_msi" || fail "upgrade to $newer failed"
[[ $(installed) == "$newer" ]] || fail "installed after the upgrade: $(installed)"
registered 'C:\sealwick data\'
waitState RUNNING 30 || fail "not running after the upgrade: $(state)"
cmp "$dir/tasks.txt" "$data/tasks.txt" || fail "the upgrade changed tasks.txt: $(cat "$data/tasks.txt")"
# The log goes on: what it held before the upgrade, then a start in the same folder.
kept=$(stat -c %s "$dir/sealwick.log")
since() { tail -c +$((kept + 1)) "$data/sealwick.log" | tr -d '\r'; }
for _ in $(seq 100); do grep -q $'\tstart\t' <(since) && break; sleep 0.1; done
cmp -n "$kept" "$dir/sealwick.log" "$data/sealwick.log" || fail "the upgrade did not keep the log"
grep -qE $'\tstart\tsealwick .*\tC:\\\\sealwick data\\\\?$' <(since) ||
  fail "no start in C:\\sealwick data after the upgrade"
[[ -s "$data/output/small.png" ]] || fail "the upgrade removed the output"

msiexec /x "$new_msi" || fail "uninstall failed"
gone
cmp "$dir/tasks.txt" "$data/tasks.txt" || fail "the uninstall changed tasks.txt"
[[ -s "$data/sealwick.log" ]] || fail "the uninstall removed the log"
rm -rf "$drive/ProgramData/sealwick" "$data"
