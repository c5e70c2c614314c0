#!/usr/bin/env bash
# Measures each screen's first paint under a private Xvfb (1440x900) and a private JACK
# server (dummy backend), from the program's paint log (OMBREX_PAINT_LOG): started on
# that screen ("start-up": ms from the screen shown in the window's constructor to the
# end of its first paint, and ms the paint itself took), and shown for the first time by
# its shortcut after the program started on the library ("switch"). Empty library.
# Usage: bench/first_paints.sh [-n runs] build/Tamberlo [other/Tamberlo ...]
# With several programs each run measures them in turn, so that a before and an after
# see the same load on a shared machine.
set -u
. "$(dirname "$0")/arguments.sh" "$@"
. "$(dirname "$0")/display_and_jack.sh"

screens=(library editor decks pads groove)
names=(library mix_editor live_decks pads groove)

# Waits (up to 30 s) until the log has a first-paint line for the screen $2.
wait_first() {
  for _ in $(seq 1 300); do
    grep -q "^first $2 " "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# Prints "<after shown> <painting>" of the screen's first paint in the log $1.
first_of() { grep -m1 "^first $2 " "$1" | awk '{printf "%.1f %.1f", $3, $4}'; }

starts=0
start() { # $1: program, $2: OMBREX_SCREEN value; sets pid and paint, the start's own paint log
  rm -rf "$work/data"
  mkdir -p "$work/data"
  # The program appends to its paint log: each start writes a log of its own, so no
  # start reads an earlier program's first paint.
  starts=$((starts + 1))
  paint="$work/paint-$starts.txt"
  rm -f "$paint"
  OMBREX_DATA="$work/data" OMBREX_WINDOW=1440x900 OMBREX_SCREEN="$2" OMBREX_SILENT=1 OMBREX_PAINT_LOG="$paint" \
    "$1" >"$work/out.txt" 2>&1 &
  pid=$!
}

stop() { # quits the program started last (killed when it has not quit within 30 s)
  sleep 0.5 # past the start-up's first steps
  kill -INT $pid
  for _ in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { echo "(the program did not quit on SIGINT; killed)"; kill -KILL $pid; }
  wait $pid 2>/dev/null
}

for run in $(seq 1 "$runs"); do
  for program in "${programs[@]}"; do
    echo "== run $run: $program (load $(cut -d' ' -f1-3 /proc/loadavg))"
    line="start-up (after shown / painting, ms):"
    for i in "${!screens[@]}"; do
      start "$program" "${screens[$i]}"
      if wait_first "$paint" "${names[$i]}"; then
        line+=" ${names[$i]} $(first_of "$paint" "${names[$i]}" | tr ' ' '/')"
      else
        line+=" ${names[$i]} none"
      fi
      stop
    done
    echo "$line"

    start "$program" library
    wait_first "$paint" library
    sleep 2 # the start-up's own work settles
    window=$(xdotool search --onlyvisible --name '^Tamberlo$' | head -n 1)
    line="switch (after shown / painting, ms):"
    for i in 1 2 3 4; do
      xdotool windowactivate --sync "$window" >/dev/null 2>&1
      xdotool key --window "$window" "ctrl+$((i + 1))"
      if wait_first "$paint" "${names[$i]}"; then
        line+=" ${names[$i]} $(first_of "$paint" "${names[$i]}" | tr ' ' '/')"
      else
        line+=" ${names[$i]} none"
      fi
      sleep 1
    done
    stop
    echo "$line"
  done
done
