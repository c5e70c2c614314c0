#!/usr/bin/env bash
# Runs a command beside a private JACK server whose dummy backend paces real callbacks
# without sound hardware. The server has its own name, so parallel runs never meet.
set -u
name="tamberlo-test-$$"
export JACK_DEFAULT_SERVER="$name"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
jackd -n "$name" -r -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
if ! jack_wait -s "$name" -w -t 10 >/dev/null 2>&1; then
  echo "[jack] the JACK server did not start"
  exit 1
fi
"$@"
