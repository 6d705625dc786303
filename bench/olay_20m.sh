#!/usr/bin/env bash
# Layer output against the thinned copy on the generated file of 20 M
# format-1 points: for the default voxel thinning, -every_nth 10 and
# -random_nth 10, the wall time and peak memory of writing the thinned copy
# (-o) and of writing the same thinning as a layer file (-olay), and the
# bytes each leaves beside the input. Best of RUNS runs (3 by default).
#
#   bash bench/olay_20m.sh            (POINTS=..., BENCH_DIR=..., RUNS=...)
set -euo pipefail
source "$(dirname "$0")/sample_20m.sh"
runs="${RUNS:-3}"
layer="${input%.las}.lay"

best() {  # log prefix, tool arguments...: the least wall time of the runs
  local log="$1"
  shift
  local least="" kb=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "TIME %e %M" "$build/tool/voxsifter" -i "$input" "$@" 2>"$log"
    local wall mem
    read -r wall mem < <(sed -n 's/^TIME //p' "$log")
    if [ -z "$least" ] || awk -v a="$wall" -v b="$least" 'BEGIN { exit !(a < b) }'; then
      least="$wall"
      kb="$mem"
    fi
  done
  echo "$least $kb"
}

echo "input: $(stat -c %s "$input") bytes ($points points)"
printf "%-14s %-6s %8s %10s %14s %9s\n" rule output "wall s" "peak MB" bytes "% input"
for rule in default every_nth_10 random_nth_10; do
  case "$rule" in
    default) args=() ;;
    every_nth_10) args=(-every_nth 10) ;;
    random_nth_10) args=(-random_nth 10) ;;
  esac
  out="$data/out_olay_${rule}.las"
  rm -f "$out" "$layer"
  read -r wall kb < <(best "$data/log_o_${rule}.txt" -o "$out" "${args[@]}")
  bytes="$(stat -c %s "$out")"
  awk -v r="$rule" -v w="$wall" -v kb="$kb" -v b="$bytes" -v i="$(stat -c %s "$input")" 'BEGIN {
    printf "%-14s %-6s %8.2f %10.1f %14d %9.3f\n", r, "-o", w, kb / 1024, b, 100 * b / i }'
  read -r wall kb < <(best "$data/log_olay_${rule}.txt" -olay "${args[@]}")
  bytes="$(stat -c %s "$layer")"
  awk -v r="$rule" -v w="$wall" -v kb="$kb" -v b="$bytes" -v i="$(stat -c %s "$input")" 'BEGIN {
    printf "%-14s %-6s %8.2f %10.1f %14d %9.3f\n", r, "-olay", w, kb / 1024, b, 100 * b / i }'
  rm -f "$out" "$layer"
done
