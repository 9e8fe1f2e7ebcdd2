#!/usr/bin/env bash
# tests/check_gauges_folder.sh DIR
# Fails unless DIR holds exactly the eleven modules, each of its
# deliverable's bitness: Gauge_Kavrel4.dll 64-bit, the others 32-bit.
set -euo pipefail
dir=${1:?usage: check_gauges_folder.sh DIR}
expected="Gauge_Kavrel.dll Gauge_Kavrel2.dll Gauge_Kavrel3.dll Gauge_Kavrel4.dll Gauge_Kavrel5.dll
Kavrel0.gau Kavrel2.gau Kavrel3.gau Kavrel4.gau Kavrel5.gau RadioKavrel.gau"
actual=$(cd "$dir" && ls -A | sort | tr '\n' ' ')
want=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')
if [ "$actual" != "$want" ]; then
  echo "gauges folder $dir holds [$actual], not [$want]" >&2
  exit 1
fi
failed=0
for f in $want; do
  bits=32 format=pei-i386
  [ "$f" = Gauge_Kavrel4.dll ] && bits=64 format=pei-x86-64
  got=$(x86_64-w64-mingw32-objdump -f "$dir/$f" | sed -n 's/.*file format //p')
  if [ "$got" != "$format" ]; then
    echo "gauges folder: $f is $got, not the $bits-bit $format" >&2
    failed=1
  fi
done
[ $failed = 0 ] && echo "gauges folder $dir: the eleven modules, each of its bitness"
exit $failed
