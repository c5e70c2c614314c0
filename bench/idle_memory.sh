#!/usr/bin/env bash
# Idle memory of the program under a private Xvfb (1440x900), empty library, on the
# library screen: with a JACK device open (a private server, dummy backend) and with no
# device (no server to connect to). Prints the resident and proportional set sizes (MB,
# from /proc/<pid>/smaps_rollup) once the start-up's work has settled.
# Usage: bench/idle_memory.sh [-n runs] build/Tamberlo [other/Tamberlo ...]
# With several programs each run measures them in turn, so that a before and an after
# see the same machine.
set -u
. "$(dirname "$0")/arguments.sh" "$@"
. "$(dirname "$0")/display_and_jack.sh"

# Prints "<rss> <pss>" in MB of the process $1.
sizes() { awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} END {printf "%.1f %.1f", r / 1024, p / 1024}' "/proc/$1/smaps_rollup"; }

measure() { # $1: program, $2: JACK server name; prints "rss/pss"
  rm -rf "$work/data"
  mkdir -p "$work/data"
  JACK_DEFAULT_SERVER="$2" OMBREX_DATA="$work/data" OMBREX_WINDOW=1440x900 OMBREX_SILENT=1 "$1" >"$work/out.txt" 2>&1 &
  local pid=$!
  until xdotool search --onlyvisible --name '^Tamberlo$' >/dev/null 2>&1; do sleep 0.1; done
  sleep 8 # the start-up's own work (device, services, first paints) settles
  sizes $pid | tr ' ' '/'
  kill -INT $pid
  wait $pid 2>/dev/null
}

for run in $(seq 1 "$runs"); do
  for program in "${programs[@]}"; do
    echo "== run $run: $program"
    echo "idle, rss/pss MB: device open $(measure "$program" "$JACK_DEFAULT_SERVER"), no device $(measure "$program" "tamberlo-bench-none-$$")"
  done
done
