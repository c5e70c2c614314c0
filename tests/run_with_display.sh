#!/usr/bin/env bash
# Runs a command with a private X display: a new Xvfb on a display number the server picks
# itself (-displayfd), so parallel runs never share or race for a display.
#
# run_with_display.sh --window-manager COMMAND...: the display also runs a window manager
# (Debian's openbox), as a user's desktop does: it frames windows, gives a new dialog the
# focus and sends close requests. The server then starts with -noreset, so it keeps its
# state whenever its last client leaves. WINDOW_MANAGER_WAIT (seconds, 60 unless set)
# bounds the wait for the manager to take the display.
set -u
manager=0
if [ "${1:-}" = "--window-manager" ]; then
  manager=1
  shift
fi
fdfile="$(mktemp)"
options=(-displayfd 3 -screen 0 1920x1080x24 -nolisten tcp)
[ "$manager" = 1 ] && options+=(-noreset)
Xvfb "${options[@]}" 3>"$fdfile" >/dev/null 2>&1 &
xvfb=$!
wm=""
finish() {
  if [ -n "$wm" ]; then
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
  fi
  kill $xvfb 2>/dev/null
  wait $xvfb 2>/dev/null
  rm -f "$fdfile"
}
trap finish EXIT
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
if [ "$manager" = 1 ]; then
  config=()
  # The packaged configuration, not whatever the person running the tests keeps at home.
  [ -f /etc/xdg/openbox/rc.xml ] && config=(--config-file /etc/xdg/openbox/rc.xml)
  openbox --sm-disable "${config[@]}" >/dev/null 2>&1 &
  wm=$!
  # The manager has taken the display once the root window names its check window.
  ready=0
  for _ in $(seq 1 $((${WINDOW_MANAGER_WAIT:-60} * 10))); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
      ready=1
      break
    fi
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$ready" != 1 ]; then
    echo "[test] the window manager (openbox) did not start" >&2
    exit 1
  fi
fi
"$@"
