#!/usr/bin/env bash
# Wake-ups of the program at rest, thread by thread, under a private Xvfb (1440x900) with
# an empty library: on each screen (library, mix editor, live decks, pads, groove), with a
# JACK device open (a private server, dummy backend) and with no device. Once the screen
# has painted and the start-up's work has settled, it counts each thread's context
# switches (voluntary and not, /proc/<pid>/task/*/status) over the measured seconds,
# grouped by thread name, the threads of the program's child processes (a deck plug-in's
# own process) with them as "child: <name>", and prints per screen and device a table of
# wake-ups a second with one column per program: each thread, the total, the total without
# the JACK client's threads (named "jack client", or unnamed in an older build: its
# callback thread is the device's, not the program's), window paints a second
# (OMBREX_PAINT_LOG) and the CPU share of one core (the child processes' included).
# Three more cases leave the program in a state a user leaves it in:
# - tooltip: the library screen with the pointer resting on the top bar's Settings button
#   (moved there by xdotool, to where the UI script's component dump places it); measured
#   from 8 s after it got there, its tip shown long before.
# - preview: Find music's BBC sound effects searched on a local server (python3's
#   http.server over a folder with the search's answer and a two-minute MP3), the first
#   result previewed; measured from 8 s after the program says it plays (the pointer's
#   arrival at the start has been at rest for longer than the tooltips wait).
# - padkey: the pads screen with a click track chopped onto the pads (as
#   pads_screen_cpu.sh does) and the key of pad 1 held down by xdotool with the display's
#   auto-repeat on (xset); measured from 2 s after the key went down.
# - lv2: the live decks screen, both decks stopped, with Debian's mda-lv2 Delay restored on
#   deck A as the effect a user left there (settings.xml).
# Usage: bench/idle_wakeups.sh [-n runs] build/Tamberlo [other/Tamberlo ...] [seconds]
# With several programs each screen measures them in turn, so that a before and an after
# see the same machine. OMBREX_BENCH_SCREENS ("library decks tooltip", ...) picks the
# screens and cases.
set -u
. "$(dirname "$0")/arguments.sh" "$@"
. "$(dirname "$0")/display_and_jack.sh"

read -r -a screens <<<"${OMBREX_BENCH_SCREENS:-library editor decks pads groove tooltip preview padkey lv2}"
declare -A shown=([library]=library [editor]=editor [decks]=decks [pads]=pads [groove]=groove [tooltip]=library
  [preview]=library [padkey]=pads [lv2]=decks)
declare -A painted=([library]=library [editor]=mix_editor [decks]=live_decks [pads]=pads [groove]=groove)
declare -A described=([tooltip]="library screen, the pointer resting on a control with a tip"
  [preview]="Find music, a catalogue preview playing" [padkey]="pads screen, a pad key held with auto-repeat"
  [lv2]="live decks screen, an LV2 effect (mda Delay) on deck A")
hz=$(getconf CLK_TCK)

# The preview case's catalogue server: the BBC's search answer and a two-minute MP3
# preview, served for GET and POST alike (the search is a POST) whatever the query.
if [[ " ${screens[*]} " == *" preview "* ]]; then
  site="$work/site"
  mkdir -p "$site/bbc/api/sfx" "$site/media/mp3" "$site/store/api/tmbo"
  echo '{"results":[{"id":"NHU0501","description":"Bench tone","duration":120000}]}' >"$site/bbc/api/sfx/search"
  echo '{"genres":[]}' >"$site/store/api/tmbo/genres"
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=220:duration=120" -ac 2 -codec:a libmp3lame -b:a 128k \
    "$site/media/mp3/NHU0501.mp3"
  python3 - "$site" "$work/port" <<'EOF' &
import http.server, os, sys
site, port_file = sys.argv[1], sys.argv[2]
class Site(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=site, **kwargs)
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.do_GET()
    def log_message(self, *args):
        pass
httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
with open(port_file + ".part", "w") as f:
    f.write(str(httpd.server_address[1]))
os.rename(port_file + ".part", port_file)
httpd.serve_forever()
EOF
  site_server=$!
  trap 'kill $site_server $xvfb $jack 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  address="http://127.0.0.1:$(cat "$work/port")"
fi
# The click track the padkey case chops onto the pads.
if [[ " ${screens[*]} " == *" padkey "* ]]; then
  ffmpeg -loglevel error -f lavfi \
    -i "aevalsrc=0.7*exp(-60*mod(t\,0.5))*sin(2*PI*90*mod(t\,0.5))+0.05*sin(2*PI*220*t):s=44100:d=90" \
    -ac 2 "$work/loop.wav"
fi

# The process's CPU ticks so far (utime and stime: the 12th and 13th fields after the name).
# With its child processes' (a plug-in's own process), as the threads are counted.
ticks_of() {
  local p
  for p in "$1" $(pgrep -P "$1"); do sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null; done | awk '{s += $12 + $13} END {print s + 0}'
}

# One line per thread of the process $1: "<tid> <context switches> <name>". One pass over
# the threads' status files (a process per thread took seconds at load, while the counts
# ran on); grep names each file and goes past a thread that ended meanwhile.
# The program's child processes (a plug-in's own process) count with it, their threads
# named "child: <name>".
threads() {
  local files=() p
  for p in "$1" $(pgrep -P "$1"); do files+=(/proc/"$p"/task/*/status); done
  grep -H -E '^(Name|voluntary_ctxt_switches|nonvoluntary_ctxt_switches):' "${files[@]}" 2>/dev/null |
    awk -v pid="$1" '{ i = index($0, ":"); split(substr($0, 1, i - 1), path, "/"); rest = substr($0, i + 1); tid = path[5]
           if (rest ~ /^Name:/) { sub(/^Name:[ \t]*/, "", rest); name[tid] = (path[3] == pid ? "" : "child: ") rest }
           else { sub(/^[a-z_]*:[ \t]*/, "", rest); switches[tid] += rest } }
         END { for (tid in name) print tid, switches[tid] + 0, name[tid] }'
}

# Waits (up to 60 s) for the first paint of the screen $2 in the paint log $1.
wait_first() {
  for _ in $(seq 1 600); do
    grep -q "^first $2 " "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Waits until the start-up's work has settled: 5 s after the first paint, then until two
# seconds in a row use under 5 % of a core (at most 60 s more).
settle() {
  sleep 5
  local t0 t1
  for _ in $(seq 1 30); do
    t0=$(ticks_of "$1")
    sleep 2
    t1=$(ticks_of "$1")
    [ $((100 * (t1 - t0))) -lt $((hz * 2 * 5)) ] && return 0
  done
}

# Waits (up to 60 s) for a line of the program's output that matches the pattern $1.
wait_output() {
  for _ in $(seq 1 600); do
    grep -q "$1" "$work/out.txt" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Prepares the data folder of a screen or case ($1) and prints the environment it adds,
# one NAME=value a line.
environment_of() {
  case "$1" in
    tooltip) echo "OMBREX_DEMO_UI=dump" ;;
    preview)
      printf '%s\n' "OMBREX_BBC_SERVER=$address/bbc" "OMBREX_BBC_MEDIA=$address/media" "OMBREX_BBC_SITE=$address/site" \
        "OMBREX_STORE_SERVER=$address/store/" "OMBREX_DOWNLOADS=$work/downloads" "XDG_CACHE_HOME=$work/cache" \
        "no_proxy=127.0.0.1" "OMBREX_DEMO_FIND=bbc:tone" "OMBREX_DEMO_FIND_ACCEPT_BBC=1" "OMBREX_DEMO_FIND_PREVIEW=1"
      ;;
    padkey)
      cat >"$work/data/library.json" <<EOF
{"version": 1, "tracks": [{"id": "0F0F0F0F-0000-4000-8000-000000000001", "title": "Bench Loop", "artist": "Bench",
  "path": "$work/loop.wav", "duration": 90, "bpm": 120, "firstBeat": 0, "analysis": "done", "key": "8A"}], "mixes": []}
EOF
      echo "OMBREX_DEMO_UI=click:@Bench+Loop wait:0.5 click:@Chop+to+pads wait:3"
      ;;
    lv2)
      python3 - "$work/data/settings.xml" <<'EOF'
import sys
from xml.sax.saxutils import quoteattr
plugin = ('<OMBREXPLUGIN bypassed="0"><PLUGIN name="MDA Delay" format="LV2" category="Delay" manufacturer="drobilla"'
          ' version="" file="http://drobilla.net/plugins/mda/Delay" uniqueId="0" isInstrument="0" fileTime="0"'
          ' infoUpdateTime="0" numInputs="2" numOutputs="2" isShell="0" hasARAExtension="0" uid="0"/></OMBREXPLUGIN>')
with open(sys.argv[1], "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="plugin0" val=' + quoteattr(plugin)
            + '/>\n</PROPERTIES>\n')
EOF
      ;;
  esac
}

# Brings the program ($1) into the state of the screen or case ($2) to be measured;
# false when it never gets there.
begin() {
  case "$2" in
    tooltip)
      wait_output "^\[ui\] done" || return 1
      settle "$1"
      local at window X Y
      at=$(sed -n "s/^\[dump\] .*'Settings (Ctrl+,)' \([0-9]*\),\([0-9]*\) .*/\1 \2/p" "$work/out.txt" | head -n 1)
      window=$(xdotool search --all --onlyvisible --pid "$1" --name Tamberlo 2>/dev/null | head -n 1)
      [ -n "$at" ] && [ -n "$window" ] || return 1
      eval "$(xdotool getwindowgeometry --shell "$window")"
      xdotool mousemove $((X + ${at% *})) $((Y + ${at#* }))
      sleep 8
      ;;
    preview)
      wait_output "^\[find\] preview .* playing" || return 1
      sleep 8
      ;;
    padkey)
      wait_output "^\[ui\] done" || return 1
      settle "$1"
      xset r on
      xdotool keydown 1
      sleep 2
      ;;
    *) settle "$1" ;;
  esac
}

# Leaves the state of the screen or case ($1): the display as the next one expects it.
finish() {
  case "$1" in
    tooltip) xdotool mousemove 1439 899 ;;
    padkey) xdotool keyup 1 ;;
  esac
}

measure() { # $1: program, $2: screen or case, $3: JACK server name, $4: result file
  rm -rf "$work/data" "$work/paint.txt" "$work/downloads" "$work/cache"
  mkdir -p "$work/data"
  local extra=()
  mapfile -t extra < <(environment_of "$2")
  env JACK_DEFAULT_SERVER="$3" OMBREX_DATA="$work/data" OMBREX_WINDOW=1440x900 OMBREX_SCREEN="${shown[$2]}" \
    OMBREX_SILENT=1 OMBREX_PAINT_LOG="$work/paint.txt" "${extra[@]}" "$1" >"$work/out.txt" 2>&1 &
  local pid=$!
  if wait_first "$work/paint.txt" "${painted[${shown[$2]}]}" && begin $pid "$2"; then
    threads $pid >"$work/before.txt"
    local p0 p1 c0 c1
    p0=$(wc -l <"$work/paint.txt")
    c0=$(ticks_of $pid)
    sleep "$seconds"
    c1=$(ticks_of $pid)
    p1=$(wc -l <"$work/paint.txt")
    threads $pid >"$work/after.txt"
    {
      awk -v pid=$pid -v s="$seconds" 'NR == FNR {before[$1] = $2; next}
        { name = $3; for (i = 4; i <= NF; ++i) name = name " " $i
          if ($1 == pid) name = "(message thread)"
          else if (name == main || name == "jack client") name = "(the JACK client)"
          count[name]++; rate[name] += ($2 - before[$1]) / s }
        END { for (n in rate) printf "thread\t%s\t%d\t%.1f\n", n, count[n], rate[n] }' \
        main="$(cat /proc/$pid/comm)" "$work/before.txt" "$work/after.txt"
      echo "cpu	$(echo "scale=2; 100 * ($c1 - $c0) / $hz / $seconds" | bc)"
      echo "paints	$(echo "scale=1; ($p1 - $p0) / $seconds" | bc)"
    } >"$4"
  else
    echo "failed" >"$4"
  fi
  finish "$2"
  kill -INT $pid
  for _ in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { echo "(the program did not quit on SIGINT; killed)"; kill -KILL $pid; }
  wait $pid 2>/dev/null
}

# Prints the table of the result files (one per program, in the programs' order).
table() {
  python3 - "$@" <<'EOF'
import sys
results = []
for path in sys.argv[1:]:
    r = {"threads": {}, "cpu": 0.0, "paints": 0.0, "failed": False}
    for line in open(path):
        parts = line.rstrip("\n").split("\t")
        if parts[0] == "failed":
            r["failed"] = True
        elif parts[0] == "thread":
            r["threads"][parts[1]] = (int(parts[2]), float(parts[3]))
        else:
            r[parts[0]] = float(parts[1])
    results.append(r)
device = "(the JACK client)"
names = sorted({n for r in results for n in r["threads"]},
               key=lambda n: (-max(r["threads"].get(n, (0, 0.0))[1] for r in results), n))
width = max([len(n) + 5 for n in names] + [44])
print("wake-ups a second".ljust(width) + "".join(f"{'program ' + str(i + 1):>14}" for i in range(len(results))))
def row(label, cell):
    print(label.ljust(width) + "".join(f"{'failed' if r['failed'] else cell(r):>14}" for r in results))
for n in names:
    counts = {r["threads"][n][0] for r in results if n in r["threads"]}
    label = n + (f" ({max(counts)})" if max(counts, default=1) > 1 else "")
    row(label, lambda r, n=n: f"{r['threads'][n][1]:.1f}" if n in r["threads"] else "-")
row("total", lambda r: f"{sum(v[1] for v in r['threads'].values()):.1f}")
row("total without the JACK client's threads",
    lambda r: f"{sum(v[1] for k, v in r['threads'].items() if k != device):.1f}")
row("window paints a second", lambda r: f"{r['paints']:.1f}")
row("CPU, % of one core", lambda r: f"{r['cpu']:.2f}")
EOF
}

for i in "${!programs[@]}"; do echo "program $((i + 1)): ${programs[$i]}"; done
for run in $(seq 1 "$runs"); do
  for screen in "${screens[@]}"; do
    for device in jack none; do
      server="$JACK_DEFAULT_SERVER"
      [ "$device" = none ] && server="tamberlo-bench-none-$$"
      files=()
      for i in "${!programs[@]}"; do
        measure "${programs[$i]}" "$screen" "$server" "$work/result$i.txt"
        files+=("$work/result$i.txt")
      done
      echo "== run $run: ${described[$screen]:-${painted[$screen]} screen}," \
        "$([ "$device" = jack ] && echo "JACK dummy device" || echo "no device"), ${seconds} s" \
        "(load $(cut -d' ' -f1-3 /proc/loadavg))"
      table "${files[@]}"
    done
  done
done
