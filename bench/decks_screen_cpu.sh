#!/usr/bin/env bash
# Measures the program's CPU use on the live decks screen under a private Xvfb
# (1440x900) and a private JACK server (dummy backend): both decks loaded and playing
# (the playback self-check starts them) against both loaded and idle. Each window
# paint's duration comes from the program's paint log (OMBREX_PAINT_LOG): paints per
# second and their median, 95th percentile and worst; and the decks screen's first
# paint (ms after the screen was shown, ms the paint itself took).
# Usage: bench/decks_screen_cpu.sh [-n runs] build/Tamberlo [other/Tamberlo ...] [seconds]
# With several programs each run measures them in turn, so that a before and an after
# see the same load on a shared machine.
set -u
. "$(dirname "$0")/arguments.sh" "$@"
. "$(dirname "$0")/display_and_jack.sh"

# Two 90-second click tracks at 120 and 126 BPM.
for bpm in 120 126; do
  beat=$(echo "60/$bpm" | bc -l)
  ffmpeg -loglevel error -f lavfi -i "aevalsrc=0.7*exp(-60*mod(t\,$beat))*sin(2*PI*90*mod(t\,$beat))+0.05*sin(2*PI*220*t):s=44100:d=90" \
    -ac 2 "$work/track$bpm.wav"
done

ticks=$(getconf CLK_TCK)
. "$(dirname "$0")/paint_figures.sh"
measure() { # $1: program, $2: label, $3: OMBREX_SMOKE value
  rm -rf "$work/data"; mkdir -p "$work/data"
  local log="$work/paint.txt"
  OMBREX_DATA="$work/data" OMBREX_WINDOW=1440x900 OMBREX_SCREEN=decks OMBREX_SILENT=1 OMBREX_PAINT_LOG="$log" \
    OMBREX_LOAD_A="$work/track120.wav" OMBREX_LOAD_B="$work/track126.wav" OMBREX_SMOKE="$3" \
    "$1" >"$work/out.txt" 2>&1 &
  local pid=$!
  sleep 25 # start, import and analysis of both tracks, the self-check's start
  local t0 s0 t1 s1 l0 l1
  l0=$(wc -l <"$log")
  read -r t0 s0 < <(awk '{print $14, $15}' /proc/$pid/stat)
  sleep "$seconds"
  read -r t1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
  l1=$(wc -l <"$log")
  kill -INT $pid; wait $pid 2>/dev/null
  echo "$2: $(echo "scale=1; 100 * ($t1 + $s1 - $t0 - $s0) / $ticks / $seconds" | bc) % of one core over ${seconds} s;" \
    "$(paint_figures "$log" $((l0 + 1)) "$l1")"
  grep -m1 "^first live_decks" "$log" | awk '{printf "  first paint of the decks screen: %.1f ms after shown, %.1f ms painting\n", $3, $4}'
  grep -m1 "^SMOKE" "$work/out.txt" || true
}
for run in $(seq 1 "$runs"); do
  for program in "${programs[@]}"; do
    echo "== run $run: $program"
    measure "$program" "both decks loaded, idle" 0
    measure "$program" "both decks playing" 1
  done
done
