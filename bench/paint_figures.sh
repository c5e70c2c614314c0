# Sourced by the screen benchmarks: the paint figures of a window of the program's paint
# log (OMBREX_PAINT_LOG), over $seconds seconds.
# Prints "<count> paints/s p50 <ms> p95 <ms> max <ms>" for the paint lines $2.. $3 of the log $1.
paint_figures() {
  # (sed prints line $2 even when $3 is before it: no lines in the window are no paints.)
  if [ "$3" -lt "$2" ]; then printf "0 paints/s"; return; fi
  sed -n "$2,$3p" "$1" | awk '$1 == "paint" {print $2}' | sort -g | awk -v s="$seconds" '
    { v[NR] = $1 }
    END {
      if (NR == 0) { printf "0 paints/s"; exit }
      p50 = v[int((NR - 1) * 0.50) + 1]; p95 = v[int((NR - 1) * 0.95) + 1]
      printf "%.1f paints/s, per paint p50 %.2f ms p95 %.2f ms max %.2f ms", NR / s, p50, p95, v[NR]
    }'
}
