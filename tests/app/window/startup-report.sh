#!/usr/bin/env bash
# The start-up report (VORLANE_STARTUP_REPORT) times the editor from its own start.
# A launcher that works for a while and then hands its process to the editor, as
# scripts/run does after installing and building, must not count:
#   bash startup-report.sh EDITOR
# Exits with 77 (skipped) when the editor has no preview (no OpenGL).
set -euo pipefail
editor="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
delay=1

export QT_QPA_PLATFORM=offscreen VORLANE_STARTUP_REPORT=1
# The editor in a sanitised build: leaks of the GL driver at exit are not this test's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
now_ms() { echo $(($(date +%s%N) / 1000000)); }

bash -c 'sleep "$1"; date +%s%N >"$2/exec"; exec "$3" --screenshot "$2/window.png"' \
  launcher "$delay" "$work" "$editor" >"$work/out" 2>"$work/err" &
pid=$!
# The first frame's line is written the moment it is measured: seen from outside,
# it came at the latest when it is found here.
seen=""
for _ in $(seq 1200); do
  if grep -q "^startup: first preview frame" "$work/err"; then
    seen="$(now_ms)"
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ] || [ -z "$seen" ]; then
  cat "$work/err"
  echo "the editor ended with status $status${seen:- before it reported its first frame}"
  exit 1
fi
if grep -q "^startup: first preview frame never" "$work/err"; then
  echo "skipped: the editor has no preview here (no OpenGL), so it reports no first frame"
  exit 77
fi
after_exec=$((seen - $(cat "$work/exec") / 1000000))
shown="$(sed -n 's/^startup: window shown \([0-9]*\) ms.*/\1/p' "$work/err")"
frame="$(sed -n 's/^startup: first preview frame on screen \([0-9]*\) ms.*/\1/p' "$work/err")"
echo "window shown $shown ms, first frame $frame ms after start; the frame was seen $after_exec ms after the launcher handed over"
# A figure beyond the time since the launcher handed over counts the launcher's time too.
if [ "$frame" -gt "$after_exec" ] || [ "$shown" -gt "$frame" ]; then
  echo "the report counts more than the editor's own time"
  exit 1
fi
