#!/usr/bin/env bash
# Thinning layered VMB points (format 8: the generated strip of 20 M points
# with colours and NIR added, compressed by this build once) by a filter on
# class and z, and the ways a file is read:
#   - plain                the chosen points of one decode are kept;
#   - plain_twice          the same with a transform that changes nothing
#                          ("-translate_z 0"), which makes the tool read the
#                          file twice, the first pass decoding only the
#                          fields it reads (z and GPS time);
#   - filter               "-keep_class 2 -drop_z_below 140": a filter alone
#                          keeps the chosen points of one decode too;
#   - filter_twice         the same read twice (first pass: z, GPS time, class);
#   - filter_transform     the filter with "-translate_z 0.5";
#   - ignore_highest       "-ignore_class 7 -highest": ignore rules read twice.
# Each pair plain/plain_twice and filter/filter_twice writes the same bytes:
# the pairs show which way costs less. Layered chunks decode on one thread, so
# every run is pinned to one CPU (CPU=..., 0 by default). Each time is the best
# of ROUNDS (3) runs, wall and user seconds, with the peak memory of that run.
# BASE=path/to/voxsifter times that program too (column "base"), its runs
# alternating with those of this build, and checks that both write the same
# bytes: a before and after from one run.
#
#   bash bench/vmb_selective_20m.sh   (POINTS=..., ROUNDS=..., BENCH_DIR=..., CPU=..., BASE=... to change)
set -euo pipefail
source "$(dirname "$0")/sample_20m.sh"
cmake -S "$root" -B "$build" -DVOXSIFTER_BENCH=ON >/dev/null
cmake --build "$build" -j 3 --target voxsifter point14_sample >/dev/null
tool="$build/tool/voxsifter"
cpu="${CPU:-0}"

vmb="$data/in_${points}_f8.vmb"
scratch_las="$data/selective_f8_$$.las"
if [ ! -f "$vmb" ]; then
  echo "making $vmb from $input"
  "$build/bench/point14_sample" "$input" "$scratch_las" 8
  "$tool" -i "$scratch_las" -every_nth 1 -o "$vmb" 2>/dev/null
  rm -f "$scratch_las"
fi
cat "$vmb" >/dev/null

scratch="$data/selective_$$"
trap 'rm -f "$scratch".*' EXIT

# Best of ROUNDS of one program: sets wall, user and kb of the best run and
# leaves its output in $scratch.<name>.las.
measure() {  # program, name, arguments...
  local program="$1" name="$2"
  shift 2
  wall="" user="" kb=0
  local w u k
  for _ in $(seq "${ROUNDS:-3}"); do
    if ! /usr/bin/time -o "$scratch.time" -f "%e %U %M" taskset -c "$cpu" "$program" -i "$vmb" "$@" \
      -o "$scratch.$name.las" 2>"$scratch.log"; then
      echo "failed: $program $*" >&2
      cat "$scratch.log" >&2
      exit 1
    fi
    read -r w u k <"$scratch.time"
    if [ -z "$wall" ] || awk -v a="$w" -v b="$wall" 'BEGIN { exit !(a < b) }'; then wall="$w" user="$u" kb="$k"; fi
  done
}

printf "%-17s %9s %9s %9s" "case" "wall s" "user s" "peak MB"
[ -n "${BASE:-}" ] && printf " %9s %9s %9s" "base wall" "base user" "base MB"
printf "\n"
declare -A outputs
run() {  # label, arguments...
  local label="$1"
  shift
  local line
  measure "$tool" "$label" "$@"
  line="$(printf "%-17s %9.2f %9.2f %9.1f" "$label" "$wall" "$user" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')")"
  if [ -n "${BASE:-}" ]; then
    measure "$BASE" "base_$label" "$@"
    line+="$(printf " %9.2f %9.2f %9.1f" "$wall" "$user" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')")"
    cmp "$scratch.$label.las" "$scratch.base_$label.las"
  fi
  echo "$line"
  outputs[$label]="$scratch.$label.las"
}

echo "input: $(du -h "$vmb" | cut -f1) ($points points of format 8), CPU $cpu"
filter=(-keep_class 2 -drop_z_below 140)
run plain
run plain_twice -translate_z 0
run filter "${filter[@]}"
run filter_twice "${filter[@]}" -translate_z 0
run filter_transform "${filter[@]}" -translate_z 0.5
run ignore_highest -ignore_class 7 -highest
cmp "${outputs[plain]}" "${outputs[plain_twice]}"
cmp "${outputs[filter]}" "${outputs[filter_twice]}"
echo "plain and filter write the same read once and read twice${BASE:+; this build and the base write the same}"
