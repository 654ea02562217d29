# scripts/demo --windows: the Windows edition under Wine, offscreen, on the demo catalogue. Its
# host lives in a Wine prefix of the demo's own (the registry values the host leaves, the
# catalogue in C:\quilvane\base); orbelind-demo.exe saves a picture of each page, then exports
# the first favourite as a user would. Sourced by scripts/demo, which defines show_selection.

build=${ORBELIND_DEMO_WINDOWS_BUILD:-build-windows}
rows=${ORBELIND_DEMO_ROWS:-20000}

echo "== build of the Windows edition ($build)"
# The same configuration as scripts/test, so the two share one build.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(orbelind_jobs)" --target orbelind-demo orbelind-catalogue

# The build's Wine wrapper (offscreen: Wine's null display driver), in a prefix of the demo's own.
export ORBELIND_WINEPREFIX="$orbelind_root/$build/demo/prefix"
run="$orbelind_root/$build/wine/run"
bin="$orbelind_root/$build/bin"
# A command line reaches a program under Wine as ASCII only where the French locale is not
# generated: the registry's tool gets the machine's own locale, which passes any text.
reg() { ORBELIND_WINE_LOCALE=C.UTF-8 "$run" reg "$@" </dev/null >/dev/null; }
unix_path() { WINEPREFIX=$ORBELIND_WINEPREFIX winepath -u "$1" 2>/dev/null; }

"$run" cmd /c exit </dev/null >/dev/null 2>&1 || true
drive="$ORBELIND_WINEPREFIX/drive_c"
# Wine's own fonts (the caption's buttons, its "MS Sans Serif"), which a new prefix lacks.
mkdir -p "$drive/windows/Fonts"
cp /usr/share/wine/fonts/*.ttf "$drive/windows/Fonts/" 2>/dev/null || true
rm -rf "$drive/quilvane"
mkdir -p "$drive/quilvane/base" "$drive/quilvane/outils" "$drive/quilvane/images"
catalogue='C:\quilvane\base\quilvane.dat'

echo "== demo catalogue: $rows rows"
"$run" "$bin/orbelind-catalogue.exe" generate "$catalogue" --rows "$rows" --seed 1 </dev/null |
  tr -d '\r'
mapfile -t codes < <("$run" "$bin/orbelind-catalogue.exe" codes "$catalogue" </dev/null |
  tr -d '\r')
echo "   ${#codes[@]} code titles"

favourites=()
for i in 3 0 5; do
  [ "$i" -lt "${#codes[@]}" ] && favourites+=("${codes[$i]}")
done
favourites+=("Code retiré du catalogue")
settings='HKCU\Software\VB and VBA Program Settings\QUILVANE'
reg delete "$settings" /f 2>/dev/null || true
reg add "$settings\\BASE" /v APPLICATION /d 'C:\quilvane\' /f
reg add "$settings\\BASE" /v CHEMIN /d 'C:\quilvane\base' /f
reg add "$settings\\ORBELINDE" /v VERSION /d 1.0.4 /f
reg add "$settings\\ORBELINDE" /v NB /d "${#favourites[@]}" /f
for i in "${!favourites[@]}"; do
  reg add "$settings\\ORBELINDE" /v "CODE$((i + 1))" /d "${favourites[$i]}" /f
done
echo "== sandbox: $ORBELIND_WINEPREFIX"
echo "   settings: $settings (the prefix's registry)"
printf '   favourite: %s\n' "${favourites[@]}"

echo "== the window, offscreen under Wine"
"$run" "$bin/orbelind-demo.exe" 'C:\quilvane\images' </dev/null | tr -d '\r' |
  while read -r picture; do echo "   saved $(unix_path "$picture")"; done

echo "== export, headless: a double-click on the first favourite, ${favourites[0]}"
selection=$("$run" "$bin/orbelind-demo.exe" --export </dev/null | tr -d '\r')
show_selection "$(unix_path "$selection")"
