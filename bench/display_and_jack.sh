# Sourced by the benchmark scripts: a private Xvfb (1440x900) and a private JACK server
# (dummy backend) in a fresh work folder ($work), all gone when the script exits.
work="$(mktemp -d)"
trap 'kill $xvfb $jack 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display" | tr -d '[:space:]')"
export JACK_DEFAULT_SERVER="tamberlo-bench-$$" JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
jack=$!
jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 10 >/dev/null || { echo "jackd did not start"; exit 1; }
