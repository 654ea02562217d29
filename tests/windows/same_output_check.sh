#!/bin/sh
# orbelind-catalogue.exe under Wine prints the same lines as the Linux build's orbelind-catalogue
# on the same catalogues: the code titles byte for byte (they come in the index's order), and
# the export of every code title as the same lines (their order is each platform's text order,
# which differs where Windows nearly ignores hyphens and apostrophes).
#   same_output_check.sh WINE_RUN WINDOWS_BIN LINUX_BIN MIXED_TSV WORK_DIR
# Skipped (77) when the Linux build is absent.
set -eu
run=$1
windows=$2/orbelind-catalogue.exe
linux=$3/orbelind-catalogue
rows=$4
work=$5
# Words from a Unix command line reach a Windows program in Wine's Unix character set, which
# is ASCII when the French locale is not installed on the machine: the titles go in UTF-8.
export ORBELIND_WINE_LOCALE=C.UTF-8
[ -x "$linux" ] || {
  echo "no Linux build at $3: skipped"
  exit 77
}
rm -rf "$work"
mkdir -p "$work"
"$linux" generate "$work/generated.mdb" --rows 20000 --seed 11 >/dev/null
"$linux" create "$work/mixed.mdb" --from "$rows" >/dev/null
status=0
for catalogue in generated mixed; do
  file="$work/$catalogue.mdb"
  "$linux" codes "$file" >"$work/$catalogue.codes.linux"
  "$run" "$windows" codes "$file" </dev/null >"$work/$catalogue.codes.windows"
  if ! cmp -s "$work/$catalogue.codes.linux" "$work/$catalogue.codes.windows"; then
    echo "codes differ on $catalogue:" >&2
    diff "$work/$catalogue.codes.linux" "$work/$catalogue.codes.windows" | head -20 >&2 || true
    status=1
  fi
  titles=0
  reordered=0
  while IFS= read -r title; do
    titles=$((titles + 1))
    "$linux" export "$file" "$title" >"$work/export.linux"
    "$run" "$windows" export "$file" "$title" </dev/null >"$work/export.windows"
    if ! cmp -s "$work/export.linux" "$work/export.windows"; then
      if [ "$(LC_ALL=C sort "$work/export.linux")" = "$(LC_ALL=C sort "$work/export.windows")" ]; then
        reordered=$((reordered + 1))
      else
        echo "the export of \"$title\" in $catalogue differs:" >&2
        diff "$work/export.linux" "$work/export.windows" | head -20 >&2 || true
        status=1
      fi
    fi
  done <"$work/$catalogue.codes.linux"
  [ "$titles" -gt 0 ] || {
    echo "no code titles in $catalogue" >&2
    status=1
  }
  echo "$catalogue: $titles code titles, the same lines; $reordered in another order"
done
exit $status
