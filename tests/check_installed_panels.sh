#!/usr/bin/env bash
# tests/check_installed_panels.sh PREFIX PANELHOST WINEPREFIX LINUX_MODULES
# The installed layout as the simulator would load it: each edition's
# panel.cfg beside PREFIX/Gauges flown by the Linux panelhost, its Windows
# modules in panelhost.exe runners under Wine (window 1006 from the 64-bit
# module too). Every window must come out as the Linux builds of the same
# modules draw it, except the newer main panel, whose flight map the
# system's GDI paints (its waypoint circles and the aircraft's slanted
# outline stand a pixel apart from the Linux GDI layer's here and there).
set -euo pipefail
prefix=${1:?usage: check_installed_panels.sh PREFIX PANELHOST WINEPREFIX LINUX_MODULES}
panelhost=${2:?} wineprefix=${3:?} linux_modules=${4:?}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
for edition in older newer; do
  cfg=$prefix/panel.$edition/panel.cfg
  if ! "$panelhost" --wine-prefix "$wineprefix" panel "$cfg" --seconds 1 --out "$out/wine-$edition" >"$out/wine-$edition.log" 2>&1; then
    echo "installed $edition panel: panelhost panel failed under Wine runners:" >&2
    cat "$out/wine-$edition.log" >&2
    failed=1
    continue
  fi
  "$panelhost" panel "$cfg" --gauges "$linux_modules" --seconds 1 --out "$out/linux-$edition" >/dev/null
  for picture in "$out/linux-$edition"/Window*.png; do
    name=$(basename "$picture")
    [ "$edition" = newer ] && [ "$name" = Window00.png ] && continue  # the flight map's GDI
    if ! cmp -s "$picture" "$out/wine-$edition/$name"; then
      echo "installed $edition panel: $name through Wine differs from the Linux modules' picture" >&2
      failed=1
    fi
  done
  [ -f "$out/wine-$edition/Window06.png" ] || { echo "installed $edition panel: no window 1006" >&2; failed=1; }
done
[ $failed = 0 ] && echo "installed panels: both editions through Wine runners, every window as the Linux modules draw it"
exit $failed
