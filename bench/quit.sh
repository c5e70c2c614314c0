#!/usr/bin/env bash
# Times quitting the program after real use, under a private Xvfb (1440x900) and a private
# JACK server (dummy backend). Each run starts with both decks loaded and playing and the
# groove's demonstration cutting, placing, playing and exporting a phrase; the UI script
# (on standard input) then builds a mix of three tracks and exports it as FLAC, chops a
# track onto the pads and plays the pattern, plays the groove, goes back to the decks, then
# to the pads for a new tempo (which stretches their sounds again).
# With everything still playing the program is sent SIGTERM (or SIGINT); the figure is
# the time from the signal to the process's end, with its exit code. A short run (start,
# window, quit) is measured beside it.
# Then each Find music request (search, preview, import, send to a sound pad, the store)
# waits on a loopback server (bench/quit_server.py) that never answers, trickles, or sends
# a body without end, and the program is sent SIGTERM meanwhile.
# Then a long session does in one program what a user's evening does: both decks playing, a
# track chopped onto the pads, Generate on the pads and a render of its pattern, a groove
# take recorded from the input (JACK's dummy backend gives silence) and the groove exported,
# then Find music's store: signing in by email, a preview and a checkout whose request the
# loopback server holds unanswered; with the checkout pending the program is sent SIGTERM
# (or SIGINT). LONG_BARS sets the take's length in bars (4); LONG_AT_QUIT "render" or
# "export" starts Generate's render of variations or the groove's export again just before
# the signal; LONG_LIBRARY names build/tamberlo_bench_library, whose 20,000-track library the
# session's three tracks join.
# Usage: bench/quit.sh build/Tamberlo [runs] [use|network|long|all]
set -u
program="$(realpath "$1")"
runs="${2:-3}"
parts="${3:-all}"
here="$(dirname "$(realpath "$0")")"
. "$(dirname "$0")/display_and_jack.sh"

# Three 40-second click tracks at 120, 124 and 126 BPM, analysed in the library.
for bpm in 120 124 126; do
  beat=$(echo "60/$bpm" | bc -l)
  ffmpeg -loglevel error -f lavfi \
    -i "aevalsrc=0.7*exp(-60*mod(t\,$beat))*sin(2*PI*90*mod(t\,$beat))+0.05*sin(2*PI*${bpm}0/6*t):s=44100:d=40" \
    -ac 2 "$work/Track $bpm.wav"
done
write_library() { # $1: data folder
  mkdir -p "$1"
  local n=0 entries=""
  for bpm in 120 124 126; do
    n=$((n + 1))
    entries="$entries${entries:+,}{\"id\": \"0F0F0F0F-0000-4000-8000-00000000000$n\", \"title\": \"Bench $bpm\",
      \"artist\": \"Bench\", \"path\": \"$work/Track $bpm.wav\", \"duration\": 40, \"bpm\": $bpm, \"firstBeat\": 0,
      \"analysis\": \"done\", \"key\": \"8A\"}"
  done
  echo "{\"version\": 1, \"tracks\": [$entries], \"mixes\": []}" >"$1/library.json"
}

out="$work/out.txt"
# Waits until the output holds more than $2 lines matching the fixed text $1 (at most $3 s).
wait_for() {
  local end=$((SECONDS + ${3:-120}))
  while [ "$(grep -cF -- "$1" "$out")" -le "${2:-0}" ]; do
    [ $SECONDS -ge $end ] && { echo "timed out waiting for: $1" >&2; return 1; }
    kill -0 "$pid" 2>/dev/null || { echo "the program ended while waiting for: $1" >&2; return 1; }
    sleep 0.05
  done
}
# One UI-script step, sent again while the control it names is not showing yet.
step() {
  local end=$((SECONDS + 60)) done before
  while :; do
    done=$(grep -cF -- "[ui] step $1 @" "$out")
    before=$(grep -cF -- "[ui] not found: " "$out")
    echo "$1" >&4
    until [ "$(grep -cF -- "[ui] step $1 @" "$out")" -gt "$done" ]; do
      if [ "$(grep -cF -- "[ui] not found: " "$out")" -gt "$before" ]; then break; fi
      [ $SECONDS -ge $end ] && { echo "step $1 did not finish" >&2; return 1; }
      sleep 0.05
    done
    [ "$(grep -cF -- "[ui] step $1 @" "$out")" -gt "$done" ] && return 0
    [ $SECONDS -ge $end ] && { echo "step $1 found no control" >&2; return 1; }
    sleep 0.25
  done
}

start() { # $1: data folder, $2: screen
  rm -f "$work/steps"; mkfifo "$work/steps"
  OMBREX_DATA="$1" OMBREX_WINDOW=1440x900 OMBREX_SCREEN="$2" OMBREX_SILENT=1 OMBREX_DEMO_UI_INPUT=stdin \
    XDG_MUSIC_DIR="$work/exports" "${@:3}" "$program" <"$work/steps" >"$out" 2>&1 &
  pid=$!
  exec 4>"$work/steps"
  local end=$((SECONDS + 120))
  until xdotool search --onlyvisible --name '^Tamberlo$' >/dev/null 2>&1; do
    [ $SECONDS -ge $end ] && { echo "no window" >&2; return 1; }
    sleep 0.05
  done
}

# With QUIT_SAMPLES set to a folder, every thread of the program is looked at every 20 ms
# from just before the signal to the end (name, state, system call, resident memory, kernel
# stack, from /proc: nothing stops the program), into one file a quit, each line with its
# time from the signal; the program's output up to its end is kept beside it.
sample_threads() { # $1: file; writes the time of each look (ns), made relative by quit()
  python3 - "$pid" "$1" <<'EOF'
import os, sys, time
pid, path = sys.argv[1], sys.argv[2]
def read(name):
    try:
        with open(name) as f:
            return f.read().strip()
    except OSError:
        return ""
with open(path, "a") as out:
    while os.path.isdir("/proc/%s/task" % pid):
        at = time.time_ns()
        try:
            tasks = os.listdir("/proc/%s/task" % pid)
        except OSError:
            break
        for tid in tasks:
            d = "/proc/%s/task/%s/" % (pid, tid)
            stack = " ".join(line.split(" ")[1] for line in read(d + "stack").splitlines()[:4] if " " in line)
            stat = read(d + "stat")
            state = stat[stat.rfind(")") + 2:][:1] if stat else "?"
            rss = [l.split()[1] for l in read(d + "status").splitlines() if l.startswith("VmRSS")]
            out.write("%d %s %s %s %s rss %s kB %s\n" % (at, tid, read(d + "comm").replace(" ", "_"), state,
                                                 " ".join(read(d + "syscall").split(" ")[:2]), "".join(rss), stack))
        out.flush()
        time.sleep(0.02)
EOF
}

# Sends the signal and waits for the end: sets ms and rc (the exit code).
quit() { # $1: signal
  local s e sampler="" samples
  if [ -n "${QUIT_SAMPLES:-}" ]; then
    mkdir -p "$QUIT_SAMPLES"
    samples="$QUIT_SAMPLES/threads-$(date +%s%N).txt"
    sample_threads "$samples.raw" &
    sampler=$!
    until [ -s "$samples.raw" ]; do sleep 0.01; done
    # QUIT_PERF=1: the quit's CPU time is also profiled, with call stacks (perf report -i).
    if [ -n "${QUIT_PERF:-}" ]; then
      perf record -q --call-graph dwarf,32768 -F 997 -p "$pid" -o "${samples%.txt}.perf" >/dev/null 2>&1 &
      sleep 1
    fi
  fi
  s=$(date +%s%N)
  kill "-$1" "$pid"
  wait "$pid"
  rc=$?
  e=$(date +%s%N)
  exec 4>&-
  ms=$(( (e - s) / 1000000 ))
  if [ -n "$sampler" ]; then
    wait "$sampler"
    awk -v s="$s" '{ $1 = sprintf ("%d ms", ($1 - s) / 1000000); print }' "$samples.raw" >"$samples" && rm "$samples.raw"
    cp "$out" "${samples%.txt}.out"
  fi
}

real_use() {
  rm -rf "$work/data" "$work/exports"; mkdir -p "$work/exports"
  write_library "$work/data"
  start "$work/data" decks env OMBREX_LOAD_A="$work/Track 120.wav" OMBREX_LOAD_B="$work/Track 126.wav" OMBREX_SMOKE=1 \
    OMBREX_DEMO_GROOVE="bars:8 phrase:0 place:0:0 place:1:4 play wait:2 stop export"
  wait_for "SMOKE a=" 0 120 || return 1
  wait_for "[groove] done |" 0 180 || return 1
  # A mix of the three tracks, exported as FLAC.
  step "cmdkey:2" && step "click:@New+mix" || return 1
  for title in Bench+120 Bench+124 Bench+126; do step "click:@Add:+$title" || return 1; done
  step "click:@Render+the+open+mix" && step "choose:@Format,FLAC" && step "click:@Export%E2%80%A6" \
    && step "click:@Save" || return 1
  wait_for "[export] saved" 0 300 && step "click:@Done" || return 1
  # A track chopped onto the pads, the pattern running.
  step "cmdkey:4" && step "click:@Bench+124" && step "click:@Chop+to+pads" || return 1
  wait_for "[pads] chopped " 0 60 || return 1
  step "key:1" && step "key:space" && step "wait:1" || return 1
  # The groove playing, then back to the decks, which still play.
  step "cmdkey:5" && step "key:space" && step "wait:1" && step "cmdkey:3" && step "wait:1" || return 1
  # A new tempo for the pads: once it has settled, their sounds are stretched again as the
  # quit comes (as when they follow a deck whose tempo moved).
  step "cmdkey:4" && step "wheel:@Drag+up+or+down,0,1" && step "wait:0.6" || return 1
}

# One run against a misbehaving server: $1 mode, $2 path prefix, $3 label, then variables.
network_run() {
  local mode="$1" prefix="$2" label="$3"
  shift 3
  rm -rf "$work/data" "$work/net"; mkdir -p "$work/net/tmp"; write_library "$work/data"
  python3 "$here/quit_server.py" "$work/net/port" "$work/net/log" "$work/clip.wav" "$mode" "$prefix" &
  local server=$!
  until [ -s "$work/net/port" ]; do sleep 0.05; done
  local base="http://127.0.0.1:$(cat "$work/net/port")"
  start "$work/data" library env OMBREX_BBC_SERVER="$base/bbc" OMBREX_BBC_MEDIA="$base/media" OMBREX_BBC_SITE="$base/site" \
    OMBREX_STORE_SERVER="$base/store/" OMBREX_STORE_SITE="https://site.test/" OMBREX_DOWNLOADS="$work/net/Downloads" \
    TMPDIR="$work/net/tmp" no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 OMBREX_DEMO_FIND_ACCEPT_BBC=1 "$@" || return 1
  local end=$((SECONDS + 60))
  until grep -q "^held " "$work/net/log" 2>/dev/null; do
    [ $SECONDS -ge $end ] && { echo "$label, $mode: the request never came"; tail -n 5 "$out"; break; }
    sleep 0.05
  done
  sleep 1 # the exchange under way
  quit TERM
  local aborted=""
  grep -q "FATAL" "$out" && aborted=" ($(grep -m1 FATAL "$out"))"
  echo "$label, server $mode: quit in $ms ms, exit code $rc$aborted"
  echo "$ms" >>"$work/network.txt"
  # A download cut by the quit leaves nothing: no import, no sound pad file, no cached preview.
  local left
  left=$(find "$work/net/Downloads" "$work/net/Sound pads" "$work/net/tmp" -type f 2>/dev/null | head -n 3)
  [ -n "$left" ] && echo "  files left: $left"
  kill "$server"; wait "$server" 2>/dev/null
}

# The long session: everything above in one program, the store's checkout pending at the quit.
long_session() {
  rm -rf "$work/data" "$work/net" "$work/exports"; mkdir -p "$work/net/tmp" "$work/exports"; write_library "$work/data"
  if [ -n "${LONG_LIBRARY:-}" ]; then
    [ -d "$work/large" ] || "$(realpath "$LONG_LIBRARY")" --write "$work/large" >/dev/null || return 1
    python3 -c 'import json, sys
ours, large = (json.load(open(f)) for f in sys.argv[1:3])
ours["tracks"] += large["tracks"]; ours["mixes"] += large["mixes"]
json.dump(ours, open(sys.argv[1], "w"))' "$work/data/library.json" "$work/large/library.json" || return 1
  fi
  python3 "$here/quit_server.py" "$work/net/port" "$work/net/log" "$work/clip.wav" silent /store/api/tmbo/tracks/s2/checkout &
  server=$!
  until [ -s "$work/net/port" ]; do sleep 0.05; done
  local base="http://127.0.0.1:$(cat "$work/net/port")" bars="${LONG_BARS:-4}"
  start "$work/data" decks env OMBREX_LOAD_A="$work/Track 120.wav" OMBREX_LOAD_B="$work/Track 126.wav" OMBREX_SMOKE=1 \
    OMBREX_BBC_SERVER="$base/bbc" OMBREX_BBC_MEDIA="$base/media" OMBREX_BBC_SITE="$base/site" \
    OMBREX_STORE_SERVER="$base/store/" OMBREX_STORE_SITE="https://site.test/" OMBREX_DOWNLOADS="$work/net/Downloads" \
    TMPDIR="$work/net/tmp" no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 OMBREX_DEMO_GEN_LOG=1 \
    OMBREX_DEMO_FIND="store:" OMBREX_DEMO_FIND_SIGNIN=1 OMBREX_DEMO_FIND_PREVIEW=3 OMBREX_DEMO_FIND_IMPORT=3 || return 1
  wait_for "SMOKE a=" 0 120 || return 1
  # A track chopped onto the pads, the pattern running; Generate writes a pattern into the
  # bank, and its pattern is rendered onto the next empty pad.
  step "cmdkey:4" && step "wait:1" && step "click:@Search+your+library" && step "wait:0.5" \
    && step "click:@Search+your+library" && step "wait:0.5" && step "type:Bench+124" && step "wait:0.5" \
    && step "click:@Bench+124" && step "click:@Chop+to+pads" || return 1
  wait_for "[pads] chopped " 0 60 || return 1
  step "key:1" && step "key:space" && step "wait:1" || return 1
  step "click:@Generate" && step "click:@Write+the+pattern" || return 1
  wait_for "[gen] " 0 60 || return 1
  # The chop filled the bank: the selected pad is cleared for the render's loop.
  step "click:@Clear" && step "click:@Render+pattern" || return 1
  wait_for '[app] message box "Rendered"' 0 120 && step "click:@OK" || return 1
  # A groove take on a new recording track, from the input, then the groove exported.
  # A take ends by itself at the groove's end: the groove is made at least as long.
  local length=4 l
  for l in 8 16 32 64; do [ "$bars" -gt "$length" ] && length=$l; done
  step "cmdkey:5" && step "click:@$length" && step "click:@Add+recording+track" && step "click:@Record+take" || return 1
  step "find:@Stop+take" || return 1
  sleep "$(((bars - 1) * 2))" # from the next bar at the groove's 120 BPM: two seconds a bar
  step "click:@Stop+take" && step "find:@Record+take" || return 1
  step "click:@Export+to+library" || return 1
  wait_for '[app] message box "Groove exported"' 0 120 && step "click:@OK" || return 1
  # Find music's store: signed in by email; the demo then previews the paid track and
  # starts its checkout, which the server never answers.
  # (The first click after the switch does not leave the field with the keyboard: twice.)
  step "cmdkey:1" && step "wait:1" && step "click:@Email+address" && step "wait:0.5" && step "click:@Email+address" \
    && step "wait:0.5" && step "type:bench@example.test" && step "click:@SEND+CODE" \
    && step "click:@6-digit+code" && step "type:123456" && step "click:@SIGN+IN" || return 1
  wait_for "[store] signed in" 0 60 || return 1
  local end=$((SECONDS + 60))
  until grep -q "^held /store/api/tmbo/tracks/s2/checkout" "$work/net/log" 2>/dev/null; do
    [ $SECONDS -ge $end ] && { echo "the checkout never came" >&2; return 1; }
    sleep 0.05
  done
  step "wait:1" || return 1
  case "${LONG_AT_QUIT:-}" in
    render) step "cmdkey:4" && step "click:@Clear" && step "click:@Render+variations" ;;
    export) step "cmdkey:5" && step "click:@Export+to+library" ;;
  esac
}

# Runs the session $1 and quits it by SIG$2, recording the time in $work/$3.txt as
# "run $5: $4"; when the session fails, shows the program's last lines instead.
measured() {
  if "$1"; then
    quit "$2"
    echo "run $5: $4, SIG$2: quit in $ms ms, exit code $rc"
    echo "$ms" >>"$work/$3.txt"
  else
    echo "run $5: $4 failed; the program's last lines:"; tail -n 15 "$out"
    kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exec 4>&-
  fi
}

long() {
  for i in $(seq 1 "$runs"); do
    for signal in TERM INT; do
      measured long_session $signal long "long session" "$i"
      kill "$server"; wait "$server" 2>/dev/null
    done
  done
}

network() {
  : >"$work/network.txt"
  for mode in silent trickle endless; do
    network_run "$mode" /bbc/api/sfx/search "search" OMBREX_DEMO_FIND="bbc:air horn"
    network_run "$mode" /media/mp3 "preview" OMBREX_DEMO_FIND="bbc:air horn" OMBREX_DEMO_FIND_PREVIEW=1
    network_run "$mode" /media/wav "import" OMBREX_DEMO_FIND="bbc:air horn" OMBREX_DEMO_FIND_IMPORT=1
    network_run "$mode" /media/wav "send to a sound pad" OMBREX_DEMO_FIND="bbc:air horn" OMBREX_DEMO_FIND_PAD=1:3
    network_run "$mode" /store/ "store" OMBREX_DEMO_FIND="store:"
  done
}

: >"$work/use.txt"; : >"$work/short.txt"; : >"$work/network.txt"; : >"$work/long.txt"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=2" -ac 1 "$work/clip.wav"
case "$parts" in use | all) ;; *) runs_use=0 ;; esac
for i in $(seq 1 "${runs_use:-$runs}"); do
  for signal in TERM INT; do
    measured real_use $signal use "after real use" "$i"
    rm -rf "$work/data"; write_library "$work/data"
    start "$work/data" library env
    step "wait:1" >/dev/null
    quit $signal
    echo "run $i: short run, SIG$signal: quit in $ms ms, exit code $rc"
    echo "$ms" >>"$work/short.txt"
  done
done
summary() { sort -n "$1" | awk '{a[NR]=$1} END {if (NR) printf "median %d ms, worst %d ms (%d runs)", a[int((NR+1)/2)], a[NR], NR}'; }
case "$parts" in network | all) network ;; esac
case "$parts" in long | all) long ;; esac
echo "after real use: $(summary "$work/use.txt"); short runs: $(summary "$work/short.txt");" \
  "network waits: $(summary "$work/network.txt"); long sessions: $(summary "$work/long.txt") (aim 2000 ms)"
