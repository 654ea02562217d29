#!/bin/sh
# The first run of orbelind.exe, downloaded as "orbelind (1).exe", under Wine in a host laid out
# with registry values and a master.ini only: slots 1 and 2 are in use in the registry, 4 and 7
# only in master.ini, so it takes slot 3, sets NOMBRE to 7, copies itself into
# <host>\outils\orbelind.exe (byte for byte) and shows the information box, which a driver reads
# and dismisses. A second run of the same version writes nothing to TOOLS or VERSION.
#   install_check.sh WINE_RUN BIN_DIR WORK_DIR
set -eu
run=$1
bin=$2
work=$3
rm -rf "$work"
mkdir -p "$work/quilvane/outils" "$work/telechargement"
work=$(cd "$work" && pwd)
# Saved under another name, as a browser does when the folder already holds an earlier download.
cp "$bin/orbelind.exe" "$work/telechargement/orbelind (1).exe"

fail() {
  echo "install check: $*" >&2
  exit 1
}

area='HKCU\Software\VB and VBA Program Settings\QUILVANE'
reg() { "$run" reg "$@" </dev/null >/dev/null 2>&1; }
# What reg.exe reads back, in UTF-8 with LF line ends.
query() { "$run" reg query "$area\\$1" </dev/null 2>/dev/null | iconv -f CP850 -t UTF-8 | tr -d '\r'; }
value() { query "$1" | sed -n "s/^    $2    REG_SZ    //p"; }

host=$("$run" winepath -w "$work/quilvane" </dev/null 2>/dev/null | tr -d '\r')
reg delete "$area" /f || true
reg add "$area\\BASE" /v APPLICATION /d "$host\\" /f
reg add "$area\\TOOLS" /v COMMANDE1 /d "gestion.exe" /f
reg add "$area\\TOOLS" /v COMMANDE2 /d "stock.exe" /f
printf '[TOOLS]\r\nCOMMANDE4=calc.exe\r\nCOMMANDE7=notes.exe\r\n' >"$work/quilvane/master.ini"

# First run: the box is found by a driver, read and dismissed.
"$run" "$work/telechargement/orbelind (1).exe" </dev/null >/dev/null 2>&1 &
program=$!
"$run" "$bin/orbelind-probe.exe" message-box 60 </dev/null >"$work/box.txt" || fail "no message box"
wait "$program" || fail "the first run ended with status $?"

expected="$work/expected-box.txt"
printf '%s\n' "Sélection d'un code - Installation - Version 1.0.4" icon \
  "Cette application est un utilitaire indissociable de Quilvane." \
  "Il a été recopié dans les outils, puis installé dans la barre d'outils de Quilvane." >"$expected"
cmp -s "$expected" "$work/box.txt" || {
  diff "$expected" "$work/box.txt" >&2 || true
  fail "the message box is not the information box"
}

check() {
  [ "$(value "$1" "$2")" = "$3" ] || fail "$1\\$2 is \"$(value "$1" "$2")\", not \"$3\""
}
check TOOLS COMMANDE3 orbelind.exe
check TOOLS CHEMIN3 'outils\'
check TOOLS PARAM3 SELECT
check TOOLS INFO-BULLE3 "Sélection d'un code"
check TOOLS NOMBRE 7
check TOOLS COMMANDE1 gestion.exe
check ORBELINDE VERSION 1.0.4
for slot in 4 5 6 7 8; do
  [ -z "$(value TOOLS "COMMANDE$slot")" ] || fail "slot $slot was written"
done
cmp -s "$bin/orbelind.exe" "$work/quilvane/outils/orbelind.exe" || fail "no copy in outils"

# Second run of the same version: it goes on to open the catalogue, finds none and ends
# without a window (status 2), and writes nothing to TOOLS or ORBELINDE.
keys='Software\VB and VBA Program Settings\QUILVANE'
"$run" "$bin/orbelind-probe.exe" watch "$(printf '%s' "$work/telechargement/orbelind (1).exe" |
  sed 's|/|\\|g')" "$keys\TOOLS" "$keys\ORBELINDE" </dev/null | tr -d '\r' >"$work/second.txt" ||
  fail "the second run did not end by itself"
printf '%s\n' "status 2" "$keys\TOOLS untouched" "$keys\ORBELINDE untouched" >"$work/expected-second.txt"
cmp -s "$work/expected-second.txt" "$work/second.txt" || {
  diff "$work/expected-second.txt" "$work/second.txt" >&2 || true
  fail "the second run wrote to the registry, or did not end because the catalogue is missing"
}

reg delete "$area" /f || true
echo "install check: slot 3 taken, NOMBRE 7, copied, information box shown; the second run wrote nothing"
