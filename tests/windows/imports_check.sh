#!/bin/sh
# The programs users get are 64-bit Windows programs (PE32+) that need no DLL beyond those
# Windows ships: no Qt, ICU or compiler runtime DLL. orbelind.exe runs in the GUI subsystem,
# orbelind-catalogue.exe in the console one.
#   imports_check.sh OBJDUMP BIN_DIR
set -eu
objdump=$1
bin=$2
# DLLs of Windows itself.
shipped='^(ADVAPI32|COMCTL32|COMDLG32|GDI32|IMM32|KERNEL32|msvcrt|ntdll|OLE32|OLEACC|OLEAUT32|SHELL32|SHLWAPI|USER32|UXTHEME|VERSION|WS2_32|bcrypt)\.dll$'
status=0
check() {
  program=$1
  subsystem=$2
  headers=$("$objdump" -p "$bin/$program")
  printf '%s\n' "$headers" | grep -q '^Magic[[:space:]]*020b' || {
    echo "$program is not a PE32+ program" >&2
    status=1
  }
  printf '%s\n' "$headers" | grep -q "^Subsystem.*($subsystem)" || {
    echo "$program is not in the $subsystem subsystem" >&2
    status=1
  }
  dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || {
    echo "$program imports nothing: not the program expected" >&2
    status=1
  }
  for dll in $dlls; do
    if ! printf '%s\n' "$dll" | grep -Eiq "$shipped"; then
      echo "$program imports $dll, which Windows does not ship" >&2
      status=1
    fi
  done
  echo "$program: $(echo $dlls)"
}
check orbelind.exe 'Windows GUI'
check orbelind-catalogue.exe 'Windows CUI'
exit $status
