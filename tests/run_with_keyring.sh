#!/usr/bin/env bash
# Runs a command inside a private session bus with an unlocked Secret Service keyring.
set -eu
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share/keyrings"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home"
exec dbus-run-session -- bash -c '
  eval "$(echo -n test | gnome-keyring-daemon --unlock --replace --components=secrets 2>/dev/null)" >/dev/null
  eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" >/dev/null
  exec "$@"
' bash "$@"
