#!/usr/bin/env bash
# Times the program's start-up to its main window on screen, with an empty library and
# with the 20,000-track library of the library benchmark, and with an empty library and a
# list of 300,000 known plug-ins (Plugins.xml), alternating, under a private
# Xvfb and a private JACK server (dummy backend). Prints each run's wall time to the
# window and the CPU time the program had used by then, then the medians.
# Usage: bench/startup.sh build/Tamberlo build/tamberlo_bench_library [runs]
set -u
program="$(realpath "$1")"
writer="$(realpath "$2")"
runs="${3:-5}"
. "$(dirname "$0")/display_and_jack.sh"

"$writer" --write "$work/large" >/dev/null || { echo "could not write the large library"; exit 1; }
ticks=$(getconf CLK_TCK)
measure() { # $1: data folder; prints "wall-ms cpu-ms"
  local data="$work/run"
  rm -rf "$data"; cp -r "$1" "$data"
  local start end pid
  start=$(date +%s%N)
  OMBREX_DATA="$data" OMBREX_WINDOW=1440x900 OMBREX_SILENT=1 "$program" >"$work/out.txt" 2>&1 &
  pid=$!
  # xdotool's own --sync looks every half second: too coarse for this figure.
  until xdotool search --onlyvisible --name '^Tamberlo$' >/dev/null 2>&1; do sleep 0.01; done
  end=$(date +%s%N)
  local t s
  read -r t s < <(awk '{print $14, $15}' /proc/$pid/stat)
  kill -INT $pid; wait $pid 2>/dev/null
  echo "$(( (end - start) / 1000000 )) $(( (t + s) * 1000 / ticks ))"
}

mkdir -p "$work/empty" "$work/plugins"
python3 - "$work/plugins/Plugins.xml" <<'EOF'
import sys
with open(sys.argv[1], "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<KNOWNPLUGINS>\n')
    for i in range(300000):
        f.write(f'<PLUGIN name="Effect {i}" format="VST3" category="Fx" manufacturer="Maker" version="1.0" '
                f'file="/nowhere/Effect{i}.vst3" uniqueId="{i}" isInstrument="0" fileTime="0" infoUpdateTime="0" '
                f'numInputs="2" numOutputs="2" isShell="0" hasARAExtension="0" uid="{i}"/>\n')
    f.write('</KNOWNPLUGINS>\n')
EOF
: >"$work/empty.txt"; : >"$work/large.txt"; : >"$work/plugins.txt"
for i in $(seq 1 "$runs"); do
  e=$(measure "$work/empty"); l=$(measure "$work/large"); p=$(measure "$work/plugins")
  echo "run $i: empty library $e, 20000 tracks $l, 300000 plug-ins $p (wall ms, cpu ms)"
  echo "$e" >>"$work/empty.txt"; echo "$l" >>"$work/large.txt"; echo "$p" >>"$work/plugins.txt"
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ew=$(cut -d' ' -f1 "$work/empty.txt" | median); lw=$(cut -d' ' -f1 "$work/large.txt" | median)
ec=$(cut -d' ' -f2 "$work/empty.txt" | median); lc=$(cut -d' ' -f2 "$work/large.txt" | median)
echo "median to the window: empty $ew ms (cpu $ec ms), 20000 tracks $lw ms (cpu $lc ms): $(echo "scale=2; $lw/$ew" | bc)x (aim 1.5x)"
pw=$(cut -d' ' -f1 "$work/plugins.txt" | median); pc=$(cut -d' ' -f2 "$work/plugins.txt" | median)
echo "median to the window with 300000 known plug-ins: $pw ms (cpu $pc ms): $(echo "scale=2; $pw/$ew" | bc)x the empty start"
