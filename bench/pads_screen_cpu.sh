#!/usr/bin/env bash
# Measures the program's CPU use on the pads screen under a private Xvfb (1440x900) and
# a private JACK server (dummy backend): a track chopped onto the pads with a pattern
# playing, against the same kit stopped. The UI script chops the track and, for the
# playing run, records four pads into the running pattern and leaves it playing. Each
# window paint's duration comes from the program's paint log (OMBREX_PAINT_LOG): paints
# per second and their median, 95th percentile and worst. The load average is printed
# with each run, since the machine may be shared.
# Usage: bench/pads_screen_cpu.sh [-n runs] build/Tamberlo [other/Tamberlo ...] [seconds]
# With several programs each run measures them in turn, so that a before and an after
# see the same load.
set -u
. "$(dirname "$0")/arguments.sh" "$@"
. "$(dirname "$0")/display_and_jack.sh"

# A 90-second click track at 120 BPM, already analysed in the library.
beat=0.5
ffmpeg -loglevel error -f lavfi -i "aevalsrc=0.7*exp(-60*mod(t\,$beat))*sin(2*PI*90*mod(t\,$beat))+0.05*sin(2*PI*220*t):s=44100:d=90" \
  -ac 2 "$work/loop.wav"

ticks=$(getconf CLK_TCK)
. "$(dirname "$0")/paint_figures.sh"
measure() { # $1: program, $2: label, $3: the UI script's steps after the chop
  rm -rf "$work/data"; mkdir -p "$work/data"
  cat >"$work/data/library.json" <<EOF
{"version": 1, "tracks": [{"id": "0F0F0F0F-0000-4000-8000-000000000001", "title": "Bench Loop", "artist": "Bench",
  "path": "$work/loop.wav", "duration": 90, "bpm": 120, "firstBeat": 0, "analysis": "done", "key": "8A"}], "mixes": []}
EOF
  local log="$work/paint.txt"
  : >"$log"
  OMBREX_DATA="$work/data" OMBREX_WINDOW=1440x900 OMBREX_SCREEN=pads OMBREX_SILENT=1 OMBREX_PAINT_LOG="$log" \
    OMBREX_DEMO_UI="click:@Bench+Loop wait:0.5 click:@Chop+to+pads wait:3 $3" \
    "$1" >"$work/out.txt" 2>&1 &
  local pid=$!
  sleep 25 # start, the script's six-second delay, the chop and the recording
  local t0 s0 t1 s1 l0 l1
  l0=$(wc -l <"$log")
  read -r t0 s0 < <(awk '{print $14, $15}' /proc/$pid/stat)
  sleep "$seconds"
  read -r t1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
  l1=$(wc -l <"$log")
  kill -INT $pid; wait $pid 2>/dev/null
  echo "$2: $(echo "scale=1; 100 * ($t1 + $s1 - $t0 - $s0) / $ticks / $seconds" | bc) % of one core over ${seconds} s;" \
    "$(paint_figures "$log" $((l0 + 1)) "$l1")"
}
for run in $(seq 1 "$runs"); do
  for program in "${programs[@]}"; do
    echo "== run $run: $program (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    measure "$program" "chopped kit, pattern stopped" "key:1"
    measure "$program" "chopped kit, pattern playing" \
      "click:@Rec+steps key:space wait:0.6 key:1 wait:0.25 key:2 wait:0.25 key:3 wait:0.25 key:4 click:@Rec+steps"
  done
done
