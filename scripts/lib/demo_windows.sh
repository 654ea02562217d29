# scripts/demo --windows: the Windows edition under Wine, offscreen (Wine's null display driver),
# on the demo catalogue. Its host lives in a Wine prefix of the demo's own (the registry values
# the host leaves, the catalogue in C:\quilvane\base); orbelind-demo.exe saves a picture of each
# page, then exports the first favourite as a user would. Sourced by scripts/demo, which
# defines show_selection.

build=${ORBELIND_DEMO_WINDOWS_BUILD:-build-windows}
rows=${ORBELIND_DEMO_ROWS:-20000}

echo "== build of the Windows edition ($build)"
# The same configuration as scripts/test, so the two share one build. The toolchain is only
# given to a new build folder: CMake keeps it, and warns of it unused.
toolchain=()
[ -f "$build/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
cmake -S . -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(orbelind_jobs)" --target orbelind-demo orbelind-catalogue

# The build's Wine wrapper (offscreen), in a prefix of the demo's own; it gives a new prefix
# Wine's fonts.
export ORBELIND_WINEPREFIX="$orbelind_root/$build/demo/prefix"
run="$orbelind_root/$build/wine/run"
bin="$orbelind_root/$build/bin"
source scripts/lib/wine_host.sh
wine_host_wine=("$run")
wine_host_drive="$ORBELIND_WINEPREFIX/drive_c"
unix_path() { WINEPREFIX=$ORBELIND_WINEPREFIX winepath -u "$1" 2>/dev/null; }
read_selection() {
  "$run" "$bin/orbelind-catalogue.exe" read-select-tmp "$1" </dev/null | tr -d '\r'
}

"$run" cmd /c exit </dev/null >/dev/null 2>&1 || true
wine_host_folders
mkdir -p "$wine_host_drive/quilvane/images"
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
wine_host_base
wine_host_reg add "$wine_host_settings\\ORBELINDE" /v VERSION /d 1.0.4 /f
wine_host_favourites "${favourites[@]}"
echo "== sandbox: $ORBELIND_WINEPREFIX"
echo "   settings: $wine_host_settings (the prefix's registry)"
printf '   favourite: %s\n' "${favourites[@]}"

echo "== the window, offscreen under Wine"
pictures="$orbelind_root/$build/demo/pictures"
rm -rf "$pictures"
mkdir -p "$pictures"
"$run" "$bin/orbelind-demo.exe" 'C:\quilvane\images' </dev/null | tr -d '\r' |
  while read -r picture; do
    cp "$(unix_path "$picture")" "$pictures/"
    echo "   saved $pictures/$(basename "$(unix_path "$picture")")"
  done

echo "== export, headless: a double-click on the first favourite, ${favourites[0]}"
selection=$("$run" "$bin/orbelind-demo.exe" --export </dev/null | tr -d '\r')
show_selection "$(unix_path "$selection")" "$selection"
