#!/usr/bin/env bash
# The speed targets of thinning as ratios, measured in one run on a generated
# file of 20 M format-1 points, as LAS and as VMB (the VMB file is made from
# the LAS one by this build, once):
#   - LAS thinning against the floor (`cat` of the LAS file twice to
#     /dev/null): default rule at most 3x, -highest and -random_cell_occurrence
#     at most 4x, -every_nth 10 at most 1.5x;
#   - VMB default thinning at most 3x the LAS default thinning (both write LAS);
#   - VMB full decode (-every_nth 1 -nil) on one CPU (taskset -c 0) at most
#     10x the LAS read (-every_nth 1 -nil, as the program runs by default);
#   - compression (LAS to VMB) on one CPU at most 5x the LAS copy (LAS to LAS);
#   - the default rule with "-nil" costs less than with a file written, and
#     does not report "done with 'stdout'".
# Each time is the best of ROUNDS (3) runs; peak memory is that of the best
# run, shown against 64 MB + 40 bytes per occupied voxel for the thinning.
# BASE=path/to/voxsifter times that program too (columns "base"), its runs
# alternating with those of this build: a before and after from one run.
#
#   bash bench/thin_ratios.sh        (POINTS=..., ROUNDS=..., BENCH_DIR=..., BASE=... to change)
set -euo pipefail
source "$(dirname "$0")/sample_20m.sh"

vmb="$data/in_${points}.vmb"
if [ ! -f "$vmb" ]; then
  echo "compressing $input into $vmb"
  "$build/tool/voxsifter" -i "$input" -every_nth 1 -o "$vmb" 2>/dev/null
fi
cat "$vmb" >/dev/null

scratch="$data/ratios_$$"
trap 'rm -f "$scratch".*' EXIT

# Best wall time of ROUNDS runs of a command (its output discarded).
best_wall() {
  local best="" t
  for _ in $(seq "${ROUNDS:-3}"); do
    /usr/bin/time -o "$scratch.time" -f "%e" "$@" >/dev/null 2>&1
    t="$(tail -1 "$scratch.time")"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$t"; fi
  done
  awk -v f="$best" 'BEGIN { print (f > 0 ? f : 0.01) }'
}

# One program's best of ROUNDS: sets wall, kb (of the best run) and keeps its log.
measure() {  # program, log, arguments...
  local program="$1" log="$2"
  shift 2
  wall="" kb=0
  local t k
  for _ in $(seq "${ROUNDS:-3}"); do
    rm -f "$scratch".out.*
    if ! /usr/bin/time -o "$scratch.time" -f "%e %M" "${pin[@]}" "$program" "$@" -vv 2>"$log.run" >/dev/null; then
      echo "failed: $program $*" >&2
      cp "$log.run" "$data/failed_ratios.log"
      exit 1
    fi
    read -r t k <"$scratch.time"
    if [ -z "$wall" ] || awk -v a="$t" -v b="$wall" 'BEGIN { exit !(a < b) }'; then
      wall="$t" kb="$k"
      mv "$log.run" "$log"
    fi
  done
  wall="$(awk -v f="$wall" 'BEGIN { print (f > 0 ? f : 0.01) }')"
}

declare -A seconds base_seconds
pin=()
run() {  # label, arguments (with "one" first: on CPU 0 only)...
  local label="$1"
  shift
  pin=()
  if [ "$1" = one ]; then
    pin=(taskset -c 0)
    shift
  fi
  if [ -n "${BASE:-}" ]; then
    measure "$BASE" "$scratch.base.log" "$@"
    base_seconds[$label]="$wall"
  fi
  measure "$build/tool/voxsifter" "$scratch.log" "$@"
  seconds[$label]="$wall"
  local voxels
  voxels="$(sed -n 's/^Marked \([0-9]*\) points for survival$/\1/p' "$scratch.log")"
  local last
  last="$(grep "^done with" "$scratch.log" | tail -1)"
  awk -v l="$label" -v w="$wall" -v p="$points" -v kb="$kb" -v v="${voxels:-0}" 'BEGIN {
    printf "%-24s %7.2f s %7.1f M points/s  peak %7.1f MB", l, w, p / w / 1e6, kb / 1024
    if (v > 0) printf " (budget %.1f MB, %d voxels)", 64 + 40 * v / 1048576, v
    printf "\n" }'
  [ -n "${BASE:-}" ] && echo "    base ${base_seconds[$label]} s"
  if [[ "$label" == *nil* ]]; then echo "    reports: $last"; fi
  if [[ "$label" == *nil* && "$last" == *"done with 'stdout'"* ]]; then echo "    FAIL: -nil reports stdout"; fi
  return 0
}

floor="$(best_wall bash -c 'cat "$1" >/dev/null; cat "$1" >/dev/null' _ "$input")"
echo "input: $input ($(du -h "$input" | cut -f1)), $vmb ($(du -h "$vmb" | cut -f1)), $points points"
echo "floor (cat of the LAS file twice): $floor s"

out="$scratch.out"
run las_default -i "$input" -o "$out.las"
run las_default_nil -i "$input" -nil
run las_highest -i "$input" -highest -o "$out.las"
run las_random_cell -i "$input" -random_cell_occurrence -o "$out.las"
run las_every_nth_10 -i "$input" -every_nth 10 -o "$out.las"
run vmb_default -i "$vmb" -o "$out.las"
run las_read -i "$input" -every_nth 1 -nil
run vmb_decode_one_cpu one -i "$vmb" -every_nth 1 -nil
run las_copy -i "$input" -every_nth 1 -o "$out.las"
run vmb_compress_one_cpu one -i "$input" -every_nth 1 -o "$out.vmb"

echo
printf "%-40s %8s %8s %s\n" ratio measured target ""
ratio() {  # name, numerator seconds, denominator seconds, target
  awk -v n="$1" -v a="$2" -v b="$3" -v t="$4" 'BEGIN {
    r = a / b
    printf "%-40s %8.2f %8.2f %s\n", n, r, t, (r <= t ? "met" : "MISSED") }'
}
report() {  # which table of seconds: seconds or base_seconds
  local -n s="$1"
  ratio "LAS default / floor" "${s[las_default]}" "$floor" 3
  ratio "LAS highest / floor" "${s[las_highest]}" "$floor" 4
  ratio "LAS random_cell_occurrence / floor" "${s[las_random_cell]}" "$floor" 4
  ratio "LAS every_nth 10 / floor" "${s[las_every_nth_10]}" "$floor" 1.5
  ratio "VMB default / LAS default" "${s[vmb_default]}" "${s[las_default]}" 3
  ratio "VMB decode (1 CPU) / LAS read" "${s[vmb_decode_one_cpu]}" "${s[las_read]}" 10
  ratio "VMB compress (1 CPU) / LAS copy" "${s[vmb_compress_one_cpu]}" "${s[las_copy]}" 5
  ratio "LAS default -nil / LAS default" "${s[las_default_nil]}" "${s[las_default]}" 1
}
report seconds
if [ -n "${BASE:-}" ]; then
  echo
  echo "base ($BASE):"
  report base_seconds
fi
