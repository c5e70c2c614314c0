#!/usr/bin/env bash
# Measures the program's CPU use on the live decks screen under a private Xvfb
# (1440x900) and a private JACK server (dummy backend): both decks loaded and playing
# (the playback self-check starts them) against both loaded and idle.
# Usage: bench/decks_screen_cpu.sh build/Tamberlo [seconds]
set -u
program="$(realpath "$1")"
seconds="${2:-10}"
. "$(dirname "$0")/display_and_jack.sh"

# Two 90-second click tracks at 120 and 126 BPM.
for bpm in 120 126; do
  beat=$(echo "60/$bpm" | bc -l)
  ffmpeg -loglevel error -f lavfi -i "aevalsrc=0.7*exp(-60*mod(t\,$beat))*sin(2*PI*90*mod(t\,$beat))+0.05*sin(2*PI*220*t):s=44100:d=90" \
    -ac 2 "$work/track$bpm.wav"
done

ticks=$(getconf CLK_TCK)
measure() { # $1: label, $2: OMBREX_SMOKE value
  rm -rf "$work/data"; mkdir -p "$work/data"
  OMBREX_DATA="$work/data" OMBREX_WINDOW=1440x900 OMBREX_SCREEN=decks OMBREX_SILENT=1 \
    OMBREX_LOAD_A="$work/track120.wav" OMBREX_LOAD_B="$work/track126.wav" OMBREX_SMOKE="$2" \
    "$program" >"$work/out.txt" 2>&1 &
  local pid=$!
  sleep 25 # start, import and analysis of both tracks, the self-check's start
  local t0 s0 t1 s1
  read -r t0 s0 < <(awk '{print $14, $15}' /proc/$pid/stat)
  sleep "$seconds"
  read -r t1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
  kill -INT $pid; wait $pid 2>/dev/null
  echo "$1: $(echo "scale=1; 100 * ($t1 + $s1 - $t0 - $s0) / $ticks / $seconds" | bc) % of one core over ${seconds} s"
  grep -m1 "^SMOKE" "$work/out.txt" || true
}
measure "both decks loaded, idle" 0
measure "both decks playing" 1
