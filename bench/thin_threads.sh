#!/usr/bin/env bash
# LAS thinning of the generated 20 M point file on 1, 2, 4 and every CPU
# (VOXSIFTER_THREADS), for the default rule, -highest, -intensity_max (every
# record decided in the writing pass) and -random_cell_occurrence: the best
# wall time of ROUNDS (3) runs, its peak memory, and the time against one
# thread. The outputs of all thread counts are compared byte for byte.
#
#   bash bench/thin_threads.sh        (POINTS=..., ROUNDS=..., BENCH_DIR=... to change)
set -euo pipefail
source "$(dirname "$0")/sample_20m.sh"

scratch="$data/threads_$$"
trap 'rm -f "$scratch".*' EXIT
cpus="$(nproc)"

printf "%-26s %8s %9s %9s %8s\n" rule threads seconds "peak MB" speedup
for rule in "" "-highest" "-intensity_max" "-random_cell_occurrence"; do
  one=""
  for threads in 1 2 4 "$cpus"; do
    best=""
    kb=0
    for _ in $(seq "${ROUNDS:-3}"); do
      # shellcheck disable=SC2086  # the rule is one option or none
      VOXSIFTER_THREADS="$threads" /usr/bin/time -o "$scratch.time" -f "%e %M" \
        "$build/tool/voxsifter" -i "$input" $rule -o "$scratch.$threads.las" 2>/dev/null
      read -r t k <"$scratch.time"
      if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$t" kb="$k"; fi
    done
    [ -z "$one" ] && one="$best"
    if ! cmp -s "$scratch.1.las" "$scratch.$threads.las"; then echo "DIFFERENT OUTPUT: ${rule:-default} on $threads threads"; fi
    awk -v r="${rule:-default}" -v n="$threads" -v s="$best" -v kb="$kb" -v one="$one" 'BEGIN {
      printf "%-26s %8d %9.2f %9.1f %7.2fx\n", r, n, s, kb / 1024, one / (s > 0 ? s : 0.01) }'
  done
done
