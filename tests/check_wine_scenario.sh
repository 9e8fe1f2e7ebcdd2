#!/usr/bin/env bash
# tests/check_wine_scenario.sh PANELHOST SOURCE GAUGES_PREFIX SCENARIO
# A whole-panel scenario flown by the Linux panelhost with the Windows
# modules' gauges folder (tests/wine_gauges.sh lays it out): every module in
# a panelhost.exe runner under Wine, the script's expected lines the same as
# for the Linux modules in this process.
set -uo pipefail
panelhost=${1:?usage: check_wine_scenario.sh PANELHOST SOURCE GAUGES_PREFIX SCENARIO}
source=${2:?} prefix=${3:?} scenario=${4:?}
if [ ! -d "$prefix/Gauges" ]; then
  echo "skipped: no gauges folder of the Windows modules (the MinGW builds or Wine are missing: see scenario_wine.gauges_folder)"
  exit 0
fi
exec "$panelhost" --wine-prefix "$source/build/mingw-x64/wineprefix" --module-path "$prefix/Gauges" check "$scenario"
