#!/usr/bin/env bash
# Runs a command with a private X display: a new Xvfb on a display number the server picks
# itself (-displayfd), so parallel runs never share or race for a display.
set -u
fdfile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fdfile"' EXIT
for _ in $(seq 1 100); do
  [ -s "$fdfile" ] && break
  sleep 0.1
done
display="$(head -n 1 "$fdfile" | tr -d '[:space:]')"
if [ -z "$display" ]; then
  echo "[test] Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
"$@"
