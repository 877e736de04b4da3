#!/usr/bin/env bash
# The Windows zip from a stand-in sealwick.exe in a temporary build folder:
# it holds the program unchanged and the texts and scripts with Windows line ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/build-windows"
printf 'MZ\0stand-in\r\n\xff' >"$tmp/build-windows/sealwick.exe"
printf 'SEALWICK_PUBLISHER_ADDRESS:STRING=https://built.example.net\n' >"$tmp/build-windows/CMakeCache.txt"

# The zip first; the installer beside it is checked by windows_msi_test.sh.
made=$("$root/scripts/package-windows" "$tmp/build-windows")
zip=${made%%$'\n'*}
version=$(sed -n 's/^project(sealwick VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=sealwick-$version-windows-x64
[[ "$zip" == "$tmp/build-windows/$name.zip" ]] || { echo "zip at $zip"; exit 1; }

mkdir "$tmp/out"
(cd "$tmp/out" && cmake -E tar xf "$zip")
fail() { echo "$*" >&2; exit 1; }
[[ "$(cd "$tmp/out/$name" && ls | sort | tr '\n' '/')" == "README.txt/Running at logon.txt/install-service.ps1/sealwick.exe/tasks.txt/uninstall-service.ps1/" ]] ||
  fail "contents: $(ls "$tmp/out/$name")"
cmp "$tmp/build-windows/sealwick.exe" "$tmp/out/$name/sealwick.exe" || fail "program changed"
[[ "$(tr -d '\r' <"$tmp/out/$name/README.txt")" == "$(cat "$root/packaging/windows/README.txt")" ]] ||
  fail "README differs"
for text in README.txt "Running at logon.txt" tasks.txt install-service.ps1 uninstall-service.ps1; do
  lines=$(grep -c '' "$tmp/out/$name/$text")
  [[ $(grep -c $'\r$' "$tmp/out/$name/$text") == "$lines" ]] || fail "$text: not every line ends in CR LF"
done
grep -q "^Copyright | ./input | ./output | https://built.example.net | 0.3"$'\r'"$" "$tmp/out/$name/tasks.txt" ||
  fail "tasks.txt: $(cat "$tmp/out/$name/tasks.txt")"
grep -q "Register-ScheduledTask -TaskName sealwick .*-Execute 'C:\\\\sealwick\\\\sealwick.exe' -WorkingDirectory 'C:\\\\sealwick'" \
  "$tmp/out/$name/Running at logon.txt" || fail "no command line in the note"
grep -q -- "-Settings (New-ScheduledTaskSettingsSet -ExecutionTimeLimit 0 -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries)" \
  "$tmp/out/$name/Running at logon.txt" || fail "the note keeps Task Scheduler's limits"

# Without a Windows build it says what to do and makes nothing.
if "$root/scripts/package-windows" "$tmp/none" 2>"$tmp/err"; then fail "made a zip from nothing"; fi
grep -q "run make windows first" "$tmp/err" || fail "message: $(cat "$tmp/err")"
echo ok
