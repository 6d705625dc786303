#!/usr/bin/env bash
# Two builds of the tool taking turns on one VMB file: thinning with the
# default rule to LAS and decoding alone (-every_nth 1 -nil), with 1, 4 and
# 8 threads; each prints the median wall time (and user time) of RUNS runs.
# Turns alternate so that other work on the machine weighs on both alike.
#
#   bash bench/vmb_before_after.sh OLD_TOOL NEW_TOOL FILE.vmb [OUT_DIR]
#   (RUNS=5, THREADS="1 4 8" to change)
set -euo pipefail
old="$1" new="$2" input="$3" out="${4:-$(mktemp -d)}"
runs="${RUNS:-5}"
mkdir -p "$out"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for threads in ${THREADS:-1 4 8}; do
  for task in thin decode; do
    : >"$out/old.times"
    : >"$out/new.times"
    for ((i = 0; i < runs; i++)); do
      for which in old new; do
        tool="$old"
        [ "$which" = new ] && tool="$new"
        if [ "$task" = thin ]; then
          args=(-i "$input" -o "$out/$which.las")
        else
          args=(-i "$input" -every_nth 1 -nil)
        fi
        VOXSIFTER_THREADS="$threads" /usr/bin/time -f "%e %U" -o "$out/time" "$tool" "${args[@]}" 2>/dev/null
        cat "$out/time" >>"$out/$which.times"
      done
    done
    if [ "$task" = thin ]; then cmp "$out/old.las" "$out/new.las"; fi
    printf "%-6s %d threads  old %6.2f s (%6.2f u)  new %6.2f s (%6.2f u)\n" "$task" "$threads" \
      "$(cut -d' ' -f1 "$out/old.times" | median)" "$(cut -d' ' -f2 "$out/old.times" | median)" \
      "$(cut -d' ' -f1 "$out/new.times" | median)" "$(cut -d' ' -f2 "$out/new.times" | median)"
  done
done
