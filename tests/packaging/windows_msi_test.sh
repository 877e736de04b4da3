#!/usr/bin/env bash
# The Windows installer from a stand-in sealwick.exe, read with msiinfo for
# what wine's msiexec does not show: it carries the zip's files unchanged to
# the right folders; the service's row; the upgrade rules; the actions that
# wixl cannot express; and the identities that upgrades rely on, the same in
# two builds of different versions.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
version=$(sed -n 's/^project(sealwick VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
newer=${version%.*}.$((${version##*.} + 1))
for v in "$version" "$newer"; do
  mkdir "$tmp/$v"
  printf 'MZ\0stand-in\r\n\xff' >"$tmp/$v/sealwick.exe"
  SEALWICK_VERSION=$v "$root/scripts/package-windows" "$tmp/$v" >"$tmp/$v/made"
  [[ $(cat "$tmp/$v/made") == "$tmp/$v/sealwick-$v-windows-x64.zip"$'\n'"$tmp/$v/sealwick-$v-windows-x64.msi" ]] ||
    fail "made: $(cat "$tmp/$v/made")"
done
msi=$tmp/$version/sealwick-$version-windows-x64.msi
# TABLE [MSI]: its rows, without the three header lines.
rows() { msiinfo export "${2:-$msi}" "$1" | tail -n +4 | tr -d '\r' | sort; }
row() {  # TABLE KEY [MSI]: the row whose first column is KEY
  rows "$1" "${3:-$msi}" | awk -F '\t' -v key="$2" '$1 == key'
}
expect() {  # WHAT ACTUAL EXPECTED
  [[ "$2" == "$3" ]] || fail "$1:"$'\n'"  got      $2"$'\n'"  expected $3"
}
tab() { local IFS=$'\t'; echo "$*"; }

# The files: the zip's, byte for byte (msiextract leaves out the folders
# above sealwick: the Directory table names them).
mkdir "$tmp/zip" "$tmp/msi"
(cd "$tmp/zip" && cmake -E tar xf "$tmp/$version/sealwick-$version-windows-x64.zip")
(cd "$tmp/msi" && msiextract "$msi" >/dev/null)
zip=$tmp/zip/sealwick-$version-windows-x64
for file in sealwick.exe README.txt "Running at logon.txt"; do
  cmp "$zip/$file" "$tmp/msi/sealwick/$file" || fail "$file differs from the zip's"
done
cmp "$zip/tasks.txt" "$tmp/msi/sealwick/tasks.txt" || fail "tasks.txt differs from the zip's"
expect "file folders" "$(rows File | cut -f 1,2)" "$(tab README.txt Documents)"$'\n'"$(
  tab RunningAtLogon.txt Documents)"$'\n'"$(tab sealwick.exe Program)"$'\n'"$(tab tasks.txt Data)"
expect "directories" "$(rows Directory | cut -f 1-3 | grep -v '^TARGETDIR')" \
  "$(tab CommonAppDataFolder TARGETDIR .)"$'\n'"$(tab DATADIR CommonAppDataFolder sealwick)"$'\n'"$(
     tab INPUTDIR DATADIR input)"$'\n'"$(tab INSTALLDIR ProgramFiles64Folder sealwick)"$'\n'"$(
     tab ProgramFiles64Folder TARGETDIR .)"
expect "platform" "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')" "x64;1033"
expect "per machine" "$(row Property ALLUSERS)" "$(tab ALLUSERS 1)"

# The service: own process, automatic start, its virtual account, the working
# folder as its argument; started at install, stopped at install and
# uninstall (1 + 2 + 32), removed at uninstall (128).
expect "service" "$(row ServiceInstall Service | cut -f 2-12)" \
  "$(tab sealwick 'sealwick watermarking' 16 2 1 '' '' 'NT SERVICE\sealwick' '' '"[DATADIR]"' Program)"
expect "service control" "$(row ServiceControl ServiceControl)" "$(tab ServiceControl sealwick 163 '' 1 Program)"
# The folder remembered for upgrades, and the event log's source, whose
# message is in the program.
events='SYSTEM\CurrentControlSet\Services\EventLog\Application\sealwick'
expect "registry" "$(rows Registry | cut -f 2-6 | sort)" \
  "$(tab 2 "$events" EventMessageFile '[INSTALLDIR]sealwick.exe' EventSource)"$'\n'"$(
     tab 2 "$events" TypesSupported '#7' EventSource)"$'\n'"$(
     tab 2 'Software\sealwick' DataFolder '[DATADIR]' Program)"
expect "folder search" "$(row RegLocator InstalledDataFolder)" \
  "$(tab InstalledDataFolder 2 'Software\sealwick' DataFolder 18)"
expect "folder property" "$(row AppSearch DATADIR)" "$(tab DATADIR InstalledDataFolder)"
expect "secure properties" "$(row Property SecureCustomProperties | cut -f 2 | tr ';' '\n' | grep -cxE 'DATADIR|START')" 2

# The data folder's components are permanent (16), the task list never
# overwrites (128); the others are removed and replaced as usual. 256: 64-bit;
# 4: kept by a registry value.
expect "components" "$(rows Component | cut -f 1,3,4,6)" \
  "$(tab Data DATADIR 400 tasks.txt)"$'\n'"$(tab Documents INSTALLDIR 256 README.txt)"$'\n'"$(
     tab EventSource INSTALLDIR 260 EventMessageFile)"$'\n'"$(
     tab Input INPUTDIR 272 '')"$'\n'"$(tab Program INSTALLDIR 256 sealwick.exe)"
expect "data folders made" "$(rows CreateFolder)" "$(tab DATADIR Data)"$'\n'"$(tab INPUTDIR Input)"

# Sequence: older versions found first, a newer one stops the installation
# with a message, the older one removed afterwards; the restart and folder
# rights set between installing and starting the service, never at removal;
# START=0 skips the start.
code=$(row Property UpgradeCode | cut -f 2)
expect "upgrades" "$(rows Upgrade)" \
  "$(tab "$code" '' "$version" '' 1 '' WIX_UPGRADE_DETECTED)"$'\n'"$(tab "$code" "$version" '' '' 2 '' WIX_DOWNGRADE_DETECTED)"
expect "downgrade" "$(rows LaunchCondition | cut -f 1)" "NOT WIX_DOWNGRADE_DETECTED"
grep -q "newer version of sealwick is already installed" <(rows LaunchCondition) || fail "no downgrade message"
sequence=$(msiinfo export "$msi" InstallExecuteSequence | tail -n +4 | tr -d '\r' | sort -t $'\t' -k 3n | cut -f 1,2)
order=$(grep -E '^(FindRelatedProducts|LaunchConditions|InstallServices|RestartOnFailure|GrantDataFolder|StartServices|InstallFinalize|RemoveExistingProducts)'$'\t' <<<"$sequence")
expect "sequence" "$order" "$(printf '%s\n' FindRelatedProducts$'\t' LaunchConditions$'\t' InstallServices$'\t' \
  $'RestartOnFailure\tNOT REMOVE' $'GrantDataFolder\tNOT REMOVE' $'StartServices\tSTART <> "0"' InstallFinalize$'\t' \
  RemoveExistingProducts$'\t')"
expect "custom actions" "$(rows CustomAction | cut -f 1-4)" "$(
  tab GrantDataFolder 3122 ICACLS '"[DATADIR]." /grant "NT SERVICE\sealwick:(OI)(CI)M"')"$'\n'"$(
  tab RestartOnFailure 3122 SC 'failure sealwick reset= 86400 actions= restart/60000/restart/60000/restart/60000')"

# Two builds: the same UpgradeCode and components, a product code of their own.
other=$tmp/$newer/sealwick-$newer-windows-x64.msi
expect "upgrade code of $newer" "$(row Property UpgradeCode "$other" | cut -f 2)" "$code"
expect "components of $newer" "$(rows Component "$other")" "$(rows Component)"
codes=$(for m in "$msi" "$other"; do row Property ProductCode "$m" | cut -f 2; done | sort -u)
[[ $(grep -cE '^\{[0-9A-F-]{36}\}$' <<<"$codes") == 2 ]] || fail "product codes: $codes"
expect "version" "$(row Property ProductVersion "$other" | cut -f 2)" "$newer"
echo ok
