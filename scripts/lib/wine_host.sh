# The host's side of a Wine prefix, shared by the Windows demo (scripts/lib/demo_windows.sh) and
# the session under Wine (tests/e2e/session): Wine's own fonts, the host's folders, and the
# settings the host keeps in the registry. The caller sets `wine_host_wine`, the command that
# runs a program in its prefix (an array), and `wine_host_drive`, the prefix's C: drive.

# The host's users are French, and programs run with that locale's rules. Where that locale is
# not generated Wine still takes its rules, but a command line then reaches the program as ASCII
# only: a program given text to store gets the machine's own locale, which passes any text.
wine_host_any_text() { LC_ALL=C.UTF-8 ORBELIND_WINE_LOCALE=C.UTF-8 "${wine_host_wine[@]}" "$@"; }
wine_host_reg() { wine_host_any_text reg "$@" </dev/null >/dev/null; }

# Wine's own fonts (the caption's buttons, its "MS Sans Serif"), which a new prefix lacks.
wine_host_fonts() {
  mkdir -p "$wine_host_drive/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$wine_host_drive/windows/Fonts/" 2>/dev/null || true
}

# The host's folder C:\quilvane, made anew: the catalogue's folder base\ and the tools' outils\.
wine_host_folders() {
  rm -rf "$wine_host_drive/quilvane"
  mkdir -p "$wine_host_drive/quilvane/base" "$wine_host_drive/quilvane/outils"
}

wine_host_settings='HKCU\Software\VB and VBA Program Settings\QUILVANE'

# The settings as the host leaves them: its folder and the catalogue's, none of Orbelind's yet.
wine_host_base() {
  wine_host_reg delete "$wine_host_settings" /f 2>/dev/null || true
  wine_host_reg add "$wine_host_settings\\BASE" /v APPLICATION /d 'C:\quilvane\' /f
  wine_host_reg add "$wine_host_settings\\BASE" /v CHEMIN /d 'C:\quilvane\base' /f
}

# Orbelind's favourites as it keeps them: NB, then CODE1, CODE2... in order.
wine_host_favourites() {
  local i=0 title
  wine_host_reg add "$wine_host_settings\\ORBELINDE" /v NB /d "$#" /f
  for title in "$@"; do
    i=$((i + 1))
    wine_host_reg add "$wine_host_settings\\ORBELINDE" /v "CODE$i" /d "$title" /f
  done
}

# A value of the host's settings as the host reads it: reg query prints in the OEM code page,
# with CR LF.
wine_host_value() {
  wine_host_any_text reg query "$wine_host_settings\\$1" /v "$2" </dev/null 2>/dev/null |
    iconv -f CP850 -t UTF-8 | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"
}
