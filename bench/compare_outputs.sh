#!/usr/bin/env bash
# Outputs of this build against those of another program (BASE=path, an older
# build), byte for byte: one LAS file per point format 0 to 10 (from
# format_samples) and its VMB copy, thinned by every rule, with filters and
# transforms, written as LAS and, for a few rules, as VMB; the exit codes
# must match too. Prints every run that differs and the count.
#
#   BASE=/path/to/old/voxsifter bash bench/compare_outputs.sh     (POINTS=..., THREADS=... to change)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="${BASE:?BASE=path to the program to compare with}"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOXSIFTER_TESTS=OFF -DVOXSIFTER_BENCH=ON >/dev/null
cmake --build "$build" -j 3 --target voxsifter format_samples >/dev/null
new="$build/tool/voxsifter"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/format_samples" "$work" "${POINTS:-300000}"

rules=("" "-highest" "-lowest" "-closest" "-use_cell_center" "-random_cell_occurrence"
  "-seed 7 -random_cell_occurrence" "-intensity_max" "-intensity_min" "-return_min" "-return_max"
  "-every_nth 3" "-random_nth 5" "-count_to_intensity" "-count_to_user_byte -flag_as_withheld"
  "-step 5 -step_z 1 -highest" "-keep_class 2 3 4" "-drop_z_below 10 -lowest" "-flatten_points"
  "-classify_as 9 -closest" "-translate_z 1 -highest" "-every_nth 1")
vmb_rules=("" "-highest" "-every_nth 1")
runs=0
differ=0
export VOXSIFTER_THREADS="${THREADS:-$(nproc)}"
for format in 0 1 2 3 4 5 6 7 8 9 10; do
  "$base" -i "$work/f$format.las" -every_nth 1 -o "$work/f$format.vmb" 2>/dev/null
  for input in "$work/f$format.las" "$work/f$format.vmb"; do
    for rule in "${rules[@]}"; do
      outputs=(las)
      for v in "${vmb_rules[@]}"; do [ "$v" = "$rule" ] && outputs+=(vmb); done
      for ext in "${outputs[@]}"; do
        # shellcheck disable=SC2086  # a rule is several options or none
        a=0 && "$base" -i "$input" $rule -o "$work/a.$ext" 2>/dev/null || a=$?
        # shellcheck disable=SC2086
        b=0 && "$new" -i "$input" $rule -o "$work/b.$ext" 2>/dev/null || b=$?
        runs=$((runs + 1))
        if [ "$a" != "$b" ] || ! cmp -s "$work/a.$ext" "$work/b.$ext"; then
          echo "DIFFERENT: $(basename "$input") '${rule}' as $ext (exit $a against $b)"
          differ=$((differ + 1))
        fi
        rm -f "$work/a.$ext" "$work/b.$ext"
      done
    done
  done
done
echo "$runs runs, $differ differ"
[ "$differ" = 0 ]
