#!/usr/bin/env bash
# Wake-ups of the program at rest, thread by thread, under a private Xvfb (1440x900) with
# an empty library: on each screen (library, mix editor, live decks, pads, groove), with a
# JACK device open (a private server, dummy backend) and with no device. Once the screen
# has painted and the start-up's work has settled, it counts each thread's context
# switches (voluntary and not, /proc/<pid>/task/*/status) over the measured seconds,
# grouped by thread name (/proc/<pid>/task/*/comm), and prints per screen and device a
# table of wake-ups a second with one column per program: each thread, the total, the
# total without the unnamed threads (the JACK client's: its callback thread is the
# device's, not the program's), window paints a second (OMBREX_PAINT_LOG) and the CPU
# share of one core.
# Usage: bench/idle_wakeups.sh [-n runs] build/Tamberlo [other/Tamberlo ...] [seconds]
# With several programs each screen measures them in turn, so that a before and an after
# see the same machine. OMBREX_BENCH_SCREENS ("library decks", ...) picks the screens.
set -u
. "$(dirname "$0")/arguments.sh" "$@"
. "$(dirname "$0")/display_and_jack.sh"

read -r -a screens <<<"${OMBREX_BENCH_SCREENS:-library editor decks pads groove}"
declare -A painted=([library]=library [editor]=mix_editor [decks]=live_decks [pads]=pads [groove]=groove)
hz=$(getconf CLK_TCK)

# The process's CPU ticks so far (utime and stime: the 12th and 13th fields after the name).
ticks_of() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

# One line per thread of the process $1: "<tid> <context switches> <name>".
threads() {
  local task switches name
  for task in /proc/"$1"/task/*; do
    switches=$(awk '/^(non)?voluntary_ctxt_switches:/ {s += $2} END {print s + 0}' "$task/status" 2>/dev/null) || continue
    name=$(cat "$task/comm" 2>/dev/null) || continue
    echo "${task##*/} $switches $name"
  done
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

measure() { # $1: program, $2: screen, $3: JACK server name, $4: result file
  rm -rf "$work/data" "$work/paint.txt"
  mkdir -p "$work/data"
  JACK_DEFAULT_SERVER="$3" OMBREX_DATA="$work/data" OMBREX_WINDOW=1440x900 OMBREX_SCREEN="$2" OMBREX_SILENT=1 \
    OMBREX_PAINT_LOG="$work/paint.txt" "$1" >"$work/out.txt" 2>&1 &
  local pid=$!
  if wait_first "$work/paint.txt" "${painted[$2]}"; then
    settle $pid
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
          else if (name == main) name = "(unnamed: the JACK client)"
          count[name]++; rate[name] += ($2 - before[$1]) / s }
        END { for (n in rate) printf "thread\t%s\t%d\t%.1f\n", n, count[n], rate[n] }' \
        main="$(cat /proc/$pid/comm)" "$work/before.txt" "$work/after.txt"
      echo "cpu	$(echo "scale=2; 100 * ($c1 - $c0) / $hz / $seconds" | bc)"
      echo "paints	$(echo "scale=1; ($p1 - $p0) / $seconds" | bc)"
    } >"$4"
  else
    echo "failed" >"$4"
  fi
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
device = "(unnamed: the JACK client)"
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
      echo "== run $run: ${painted[$screen]} screen, $([ "$device" = jack ] && echo "JACK dummy device" || echo "no device")," \
        "${seconds} s (load $(cut -d' ' -f1-3 /proc/loadavg))"
      table "${files[@]}"
    done
  done
done
