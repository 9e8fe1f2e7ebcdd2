#!/usr/bin/env bash
# tests/check_stopped_runner.sh PANELHOST MODULES PANEL WORK
# A runner killed while the panel flies (as a module that crashes would be):
# panelhost panel names the module and the signal, the other modules fly on
# and every window is still drawn, and the exit status says it.
set -uo pipefail
panelhost=$1 modules=$2 panel_file=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
"$panelhost" --isolate panel "$panel_file" --gauges "$modules" --seconds 3000 --out "$work/pictures" \
  >"$work/out" 2>"$work/err" &
panel=$!
# The first runner there is killed (bounded wait for the panel to start them).
victim=
for _ in $(seq 200); do
  victim=$(pgrep -P "$panel" -f 'panelhost runner' | head -1)
  [ -n "$victim" ] && break
  sleep 0.1
done
[ -n "$victim" ] || { kill "$panel"; echo "no runner started" >&2; exit 1; }
sleep 0.5
kill -9 "$victim"
wait "$panel"
status=$?
failed=0
[ $status = 1 ] || { echo "panel exited with $status, not 1" >&2; failed=1; }
grep -q 'stopped: the runner of .* was killed by signal 9 (SIGKILL)' "$work/err" ||
  { echo "no stopped module named:" >&2; cat "$work/err" >&2; failed=1; }
grep -q '^every window: ' "$work/out" || { echo "the windows were not drawn" >&2; failed=1; }
[ $failed = 0 ] && echo "a killed runner stops its module's gauges only: $(grep stopped: "$work/err")"
exit $failed
