#!/usr/bin/env bash
# Fails unless the Windows program imports only DLLs that every Windows has,
# so that sealwick.exe is the one file to hand over.
#   system_dlls.sh PROGRAM.exe
set -euo pipefail
dlls=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | sort -u)
echo "$1 imports:" $dlls
status=0
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | bcrypt.dll | advapi32.dll | user32.dll | ws2_32.dll | api-ms-win-*) ;;
    *) echo "not a system DLL: $dll"; status=1 ;;
  esac
done
exit $status
