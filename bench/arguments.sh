# The arguments the screen benchmarks share, read by sourcing this with the script's own:
# "-n runs" first, then the programs to compare (each run measures them in turn), and a
# plain number as the seconds to measure for the scripts that take one. Sets runs,
# programs (absolute paths) and seconds (10 unless given).
runs=1
if [ "${1:-}" = "-n" ]; then
  runs="$2"
  shift 2
fi
programs=()
seconds=10
for arg in "$@"; do
  if [[ "$arg" =~ ^[0-9]+$ ]]; then seconds="$arg"; else programs+=("$(realpath "$arg")"); fi
done
