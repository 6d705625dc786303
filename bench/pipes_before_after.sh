#!/usr/bin/env bash
# Two builds of the tool taking turns on a 2 M line text and the generated
# 20 M point LAS file, each given by name, through standard input (-stdin,
# fed by cat) and through a named pipe: default voxel thinning to LAS. Prints
# the best wall time of RUNS runs (other work on the machine only slows a
# run) and the peak memory of each build, and new over old as ratios. Peak memory is the resident set plus the memory files
# a run holds open (bytes held from a pipe in a memory file count as memory,
# though the resident set does not show them), sampled every 20 ms in a run
# of its own: the sampling slows the run it watches, so times come from
# runs without it. The outputs of the two builds, and of the three ways,
# are checked to be identical.
#
# On a machine whose cores differ in speed, CPUS=2,3 runs both builds on
# those cores alone (the sampling runs elsewhere when this script is itself
# run under taskset on other cores).
#
#   bash bench/pipes_before_after.sh OLD_TOOL [NEW_TOOL]
#   (RUNS=3, CPUS=..., POINTS=... and BENCH_DIR=... to change; NEW_TOOL: this build's)
set -euo pipefail
old="$1"
source "$(dirname "$0")/sample_20m.sh"
new="${2:-$build/tool/voxsifter}"
runs="${RUNS:-3}"
text="$data/in_${points}_tenth.txt"
if [ ! -f "$text" ]; then
  echo "writing every tenth point of $input into $text"
  "$new" -i "$input" -every_nth 10 -otxt -oparse xyzi -o "$text" -quiet
fi
cat "$text" >/dev/null
scratch="$(mktemp -d "$data/pipes_XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# Peak of resident set plus open memory files of process $1, in kB, until it ends.
sample_peak() {
  local pid="$1" peak=0 rss hwm held fd size
  while [ -d "/proc/$pid" ]; do
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    held=0
    for fd in /proc/"$pid"/fd/*; do
      if [[ "$(readlink "$fd" 2>/dev/null)" == /memfd:* ]]; then
        size=$(stat -L -c %s "$fd" 2>/dev/null || echo 0)
        held=$((held + size / 1024))
      fi
    done
    rss=${rss:-0} hwm=${hwm:-0}
    ((rss + held > peak)) && peak=$((rss + held))
    ((hwm > peak)) && peak=$hwm
    sleep 0.02
  done
  echo "$peak"
}

# One run: tool, way (name, stdin, fifo), input, output, whether to sample
# its memory; prints "seconds kB" (kB 0 when not sampled).
run_once() {
  local way="$2" in="$3" out="$4" sampled="$5" start pid peak=0 end
  local ext="${in##*.}" args=() tool=("$1")
  [ "$ext" = txt ] && args=(-itxt)
  [ -n "${CPUS:-}" ] && tool=(taskset -c "$CPUS" "$1")
  start=$(date +%s.%N)
  case "$way" in
    name) "${tool[@]}" -i "$in" -o "$out" 2>/dev/null & ;;
    stdin) cat "$in" | "${tool[@]}" -stdin "${args[@]}" -o "$out" 2>/dev/null & ;;
    fifo)
      rm -f "$scratch/pipe.$ext"
      mkfifo "$scratch/pipe.$ext"
      cat "$in" >"$scratch/pipe.$ext" &
      "${tool[@]}" -i "$scratch/pipe.$ext" -o "$out" 2>/dev/null &
      ;;
  esac
  pid=$!
  # In a pipeline $! is its last process, the tool.
  [ "$sampled" = yes ] && peak=$(sample_peak "$pid")
  wait "$pid" || true
  wait
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v p="$peak" 'BEGIN { printf "%.3f %d\n", e - s, p }'
}

best() { sort -g | head -1; }

printf "%-22s %-6s %16s %16s %14s\n" input way "old s / MB" "new s / MB" "ratio s / MB"
for in in "$text" "$input"; do
  for way in name stdin fifo; do
    : >"$scratch/old.runs"
    : >"$scratch/new.runs"
    for ((i = 0; i < runs; i++)); do
      run_once "$old" "$way" "$in" "$scratch/old.las" no >>"$scratch/old.runs"
      run_once "$new" "$way" "$in" "$scratch/new_$way.las" no >>"$scratch/new.runs"
    done
    om=$(run_once "$old" "$way" "$in" "$scratch/old.las" yes | cut -d' ' -f2)
    nm=$(run_once "$new" "$way" "$in" "$scratch/new_$way.las" yes | cut -d' ' -f2)
    cmp "$scratch/old.las" "$scratch/new_$way.las"
    [ "$way" = name ] || cmp "$scratch/new_name.las" "$scratch/new_$way.las"
    os=$(cut -d' ' -f1 "$scratch/old.runs" | best) ns=$(cut -d' ' -f1 "$scratch/new.runs" | best)
    awk -v f="$(basename "$in")" -v w="$way" -v os="$os" -v om="$om" -v ns="$ns" -v nm="$nm" 'BEGIN {
      printf "%-22s %-6s %7.2f / %6.0f %7.2f / %6.0f %6.2f / %5.2f\n", f, w, os, om / 1024, ns, nm / 1024, ns / os, nm / om }'
  done
done
