#!/usr/bin/env bash
# tests/wine_gauges.sh SOURCE PREFIX
# Lays out the installed Windows modules as scripts/install-gauges does,
# PREFIX/Gauges (the 32-bit modules of build/mingw-i686, the 64-bit
# Gauge_Kavrel4.dll of build/mingw-x64) with the Windows hosts in PREFIX/bin,
# and makes the 64-bit Wine prefix of build/mingw-x64 where it is not there:
# what the whole-panel scenarios flown through Wine runners need. Where a
# MinGW build or Wine is missing it says so on one line beginning "skipped:"
# (and leaves no PREFIX/Gauges, which the scenarios then say too).
set -uo pipefail
source=${1:?usage: wine_gauges.sh SOURCE PREFIX}
prefix=${2:?usage: wine_gauges.sh SOURCE PREFIX}
rm -rf "$prefix"
for preset in mingw-i686 mingw-x64; do
  if [ ! -f "$source/build/$preset/bin/panelhost.exe" ] || [ ! -f "$source/build/$preset/cmake_install.cmake" ]; then
    echo "skipped: no $preset build (cmake --preset $preset && cmake --build --preset $preset)"
    exit 0
  fi
done
if [ ! -x /usr/lib/wine/wine ] && [ ! -x /usr/lib/wine/wine64 ] && ! command -v wine >/dev/null; then
  echo "skipped: Wine is not installed (bash scripts/setup test)"
  exit 0
fi
work=$prefix.partial
rm -rf "$work"
for preset in mingw-i686 mingw-x64; do
  cmake --install "$source/build/$preset" --prefix "$work" --strip >"$work.log" 2>&1 ||
    { cat "$work.log" >&2; echo "cannot install the modules of $preset into $work" >&2; exit 1; }
done
"$source/tests/wine/prefix" 64 "$source/build/mingw-x64/wineprefix" || exit 1
mv "$work" "$prefix"
echo "the Windows modules: $(ls "$prefix/Gauges" | wc -l) in $prefix/Gauges"
