#!/usr/bin/env bash
# Two builds of the tool taking turns on the generated 20 M point LAS file,
# its VMB copy, 2 M points of each and a 2 M line text, each given by name,
# through standard input (-stdin, fed by cat), through a named pipe, and as
# the floor of a stream: its bytes copied into a file of the temporary folder
# and that file given by name (cat f.las > $TMPDIR/f.las; voxsifter -i
# $TMPDIR/f.las ...). Default voxel thinning to LAS. Prints the best wall
# time of RUNS runs (other work on the machine only slows a run) and the peak
# memory of each build, new over old as ratios, and for the new build the
# time of each way over the floor's and its peak memory less that by name.
# Peak memory is the larger of the tool's maximum resident set (from
# /usr/bin/time) and its resident set plus the memory files it holds open
# (bytes held from a pipe in a memory file count as memory, though the
# resident set does not show them), sampled every 20 ms, in a run of its
# own: the sampling slows the run it watches, so times come from runs
# without it.
# The outputs of the two builds, and of the four ways, are checked to be
# identical. Every run has the same temporary folder (TMPDIR), on the disk of
# the bench data.
#
# On a machine whose cores differ in speed, or that other work shares,
# CPUS=2,3 runs both builds on those cores alone (the sampling runs elsewhere
# when this script is itself run under taskset on other cores).
#
#   bash bench/pipes_before_after.sh OLD_TOOL [NEW_TOOL]
#   (RUNS=3, CPUS=..., POINTS=..., SMALL_POINTS=2000000, INPUTS="las vmb
#   small_las small_vmb text" and BENCH_DIR=... to change; NEW_TOOL: this
#   build's)
set -euo pipefail
old="$1"
source "$(dirname "$0")/sample_20m.sh"
new="${2:-$build/tool/voxsifter}"
runs="${RUNS:-3}"
small_points="${SMALL_POINTS:-2000000}"
small="$data/in_${small_points}.las"
if [ ! -f "$small" ]; then
  echo "generating $small_points points into $small"
  "$build/samples/make_sample" "$small" "$small_points" 7
fi
for las in "$input" "$small"; do
  if [ ! -f "${las%.las}.vmb" ]; then
    echo "writing ${las%.las}.vmb"
    "$new" -i "$las" -every_nth 1 -o "${las%.las}.vmb" -quiet
  fi
done
text="$data/in_${points}_tenth.txt"
if [ ! -f "$text" ]; then
  echo "writing every tenth point of $input into $text"
  "$new" -i "$input" -every_nth 10 -otxt -oparse xyzi -o "$text" -quiet
fi
declare -A files=([las]="$input" [vmb]="${input%.las}.vmb" [small_las]="$small" [small_vmb]="${small%.las}.vmb"
  [text]="$text")
scratch="$(mktemp -d "$data/pipes_XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp"
export TMPDIR="$scratch/tmp"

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

# One run: tool, way (name, stdin, fifo, floor), input, output, whether to
# sample its memory; prints "seconds kB" (kB 0 when not sampled). The floor's
# time includes its copy; its memory is the tool's.
run_once() {
  local way="$2" in="$3" out="$4" sampled="$5" start pid peak=0 end most child
  local ext="${in##*.}" args=() tool=("$1")
  [ "$ext" = txt ] && args=(-itxt)
  [ -n "${CPUS:-}" ] && tool=(taskset -c "$CPUS" "$1")
  [ "$sampled" = yes ] && tool=(/usr/bin/time -f %M -o "$scratch/most" "${tool[@]}")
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
    floor)
      cat "$in" >"$TMPDIR/floor.$ext"
      "${tool[@]}" -i "$TMPDIR/floor.$ext" -o "$out" 2>/dev/null &
      ;;
  esac
  pid=$!
  # In a pipeline $! is its last process, the tool (under /usr/bin/time when
  # sampled: the tool is its child).
  if [ "$sampled" = yes ]; then
    child=""
    while [ -z "$child" ] && [ -d "/proc/$pid" ]; do child=$(pgrep -P "$pid" || true); done
    [ -n "$child" ] && peak=$(sample_peak "$child")
  fi
  wait "$pid" || true
  wait
  if [ "$sampled" = yes ]; then
    most=$(tail -1 "$scratch/most")
    ((most > peak)) && peak=$most
  fi
  rm -f "$TMPDIR/floor.$ext"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v p="$peak" 'BEGIN { printf "%.3f %d\n", e - s, p }'
}

best() { sort -g | head -1; }

printf "%-24s %-6s %16s %16s %14s %18s\n" input way "old s / MB" "new s / MB" "ratio s / MB" "new: floor x / +MB"
for kind in ${INPUTS:-las vmb small_las small_vmb text}; do
  in="${files[$kind]}"
  declare -A new_s=() new_m=()
  for way in name floor stdin fifo; do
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
    new_s[$way]=$ns new_m[$way]=$nm
    awk -v f="$(basename "$in")" -v w="$way" -v os="$os" -v om="$om" -v ns="$ns" -v nm="$nm" \
      -v fs="${new_s[floor]:-0}" -v bm="${new_m[name]}" 'BEGIN {
      printf "%-24s %-6s %7.2f / %6.0f %7.2f / %6.0f %6.2f / %5.2f", f, w, os, om / 1024, ns, nm / 1024, ns / os, nm / om
      if (w == "stdin" || w == "fifo") printf " %8.2f / %+6.0f", ns / fs, (nm - bm) / 1024
      printf "\n" }'
  done
done
