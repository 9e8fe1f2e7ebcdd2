#!/usr/bin/env bash
# tests/check_scenario_pictures.sh PANELHOST COMPARE SCENARIO WORK isolated|wine [GAUGES_PREFIX WINEPREFIX]
# A whole-panel scenario flown to its end twice, its modules in this process
# and in the other form (each Linux module in a runner of its own, or the
# installed Windows modules of GAUGES_PREFIX/Gauges under Wine), then every
# window drawn at 1x and 2x and the sheet: the pictures must be the same.
# Through Wine the flight map's surface is set aside: the system's GDI
# rasterizes its waypoint circles and the aircraft's slanted outline a pixel
# apart from the modules' own GDI layer (every other pixel must match).
set -uo pipefail
panelhost=${1:?usage: check_scenario_pictures.sh PANELHOST COMPARE SCENARIO WORK isolated|wine [GAUGES_PREFIX WINEPREFIX]}
compare=${2:?} scenario=${3:?} work=${4:?} form=${5:?}
other=(--isolate)
if [ "$form" = wine ]; then
  gauges=${6:?} wineprefix=${7:?}
  if [ ! -d "$gauges/Gauges" ]; then
    echo "skipped: no gauges folder of the Windows modules (the MinGW builds or Wine are missing: see scenario_wine.gauges_folder)"
    exit 0
  fi
  other=(--wine-prefix "$wineprefix" --module-path "$gauges/Gauges")
fi
here=$(cd "$(dirname "$scenario")" && pwd)
rm -rf "$work" && mkdir -p "$work/here" "$work/there" || exit 2
# The panel file the scenario flies: its windows are what is drawn.
panel_file=$(sed -n 's/^panel[[:space:]]\{1,\}\([^#[:space:]]*\).*/\1/p' "$scenario" | head -1)
[ -n "$panel_file" ] || { echo "$scenario loads no panel" >&2; exit 2; }
case $panel_file in /*) ;; *) panel_file=$here/$panel_file ;; esac
windows=$(sed -n 's/^ident[[:space:]]*=[[:space:]]*\([0-9]\{1,\}\).*/\1/p' "$panel_file")
fly() {  # fly FOLDER [OPTION...]: the scenario, then its pictures into FOLDER
  local into=$1
  shift
  {
    cat "$scenario"
    echo
    echo gauges
    for w in $windows; do
      echo "picture $w $into/$w.png"
      echo "picture $w $into/$w-2x.png 2"
    done
    echo "sheet $into/sheet.png"
  } >"$into/script.scn"
  # Run from the scenario's folder: its relative paths are found as given.
  (cd "$here" && "$panelhost" "$@" script "$into/script.scn") >"$into/out" 2>"$into/err" ||
    { echo "$form: the scenario stopped ($into):" >&2; cat "$into/err" >&2; return 1; }
}
fly "$work/here" || exit 1
fly "$work/there" "${other[@]}" || exit 1
failed=0
compared=0
for picture in "$work/here"/*.png; do
  name=$(basename "$picture" .png)
  aside=()
  if [ "$form" = wine ]; then
    # The flight map's gauge box in its window (scaled for a 2x picture);
    # the sheet, which holds every window, only where there is no map.
    scale=1
    [[ $name == *-2x ]] && scale=2
    window=${name%-2x}
    maps=$(grep '!FlightMap$' "$work/here/out" || true)
    if [ "$name" = sheet ]; then
      [ -n "$maps" ] && continue
    else
      while read -r _ _ map_window x y size _; do
        [ "$map_window" = "$window" ] || continue
        aside+=($((x * scale)) $((y * scale)) $((${size%x*} * scale)) $((${size#*x} * scale)))
      done <<<"$maps"
    fi
  fi
  ((compared++))
  if ! result=$("$compare" "$picture" "$work/there/$name.png" "${aside[@]}"); then
    echo "$form: $(basename "$scenario") $name.png: $result" >&2
    failed=1
  fi
done
[ $failed = 0 ] && echo "$form: $compared pictures of $(basename "$scenario") as the Linux modules in this process draw them"
exit $failed
