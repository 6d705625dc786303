#!/usr/bin/env bash
# Headers their writers never finished against the finished file, with two
# builds of the tool taking turns: LAS point formats 1 and 6 and their VMB
# copies (from format_samples, POINTS points), each finished, with every
# count 0 and the box a writer starts from ("unfinished"), with that box
# alone ("unboxed", for VMB files of fixed-size chunks, whose count of 0 is
# refused), and with every count 0 alone ("uncounted"), given by name, and the
# unfinished LAS through standard input. Default voxel thinning to LAS.
# Prints the best wall time and the best processor time of RUNS runs of each
# build, each with its ratio to the finished file by name of the same build,
# and whether the output is the finished file's (a build that fails prints
# its exit code).
#
#   bash bench/unfinished_before_after.sh OLD_TOOL [NEW_TOOL]
#   (RUNS=5, POINTS=400000 to change; NEW_TOOL: the tool of build/release,
#   which is built; BENCH_BUILD=dir builds the helpers in a tree configured
#   with -DVOXSIFTER_BENCH=ON instead)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old="$1"
build="${BENCH_BUILD:-$root/build/release}"
if [ -z "${BENCH_BUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOXSIFTER_TESTS=OFF -DVOXSIFTER_BENCH=ON >/dev/null
fi
targets=(format_samples unfinished_copies)
[ -z "${2:-}" ] && targets+=(voxsifter)
cmake --build "$build" -j 3 --target "${targets[@]}" >/dev/null
new="${2:-$build/tool/voxsifter}"
runs="${RUNS:-5}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/format_samples" "$work" "${POINTS:-400000}"
for format in 0 2 3 4 5 7 8 9 10; do rm -f "$work/f$format.las"; done
for format in 1 6; do
  "$new" -i "$work/f$format.las" -every_nth 1 -o "$work/f$format.vmb" -quiet
  for file in "$work/f$format.las" "$work/f$format.vmb"; do "$build/bench/unfinished_copies" "$file"; done
done

# Best wall time and best processor time (user and system, which other work
# on the machine disturbs less) of `runs` runs of tool $1 on input $2 ("-"
# for standard input from $3), output $4; the exit code of the last run in
# $code.
best() {
  local tool="$1" input="$2" from="$3" out="$4" i wall cpu
  seconds="" cpu_seconds=""
  for ((i = 0; i < runs; i++)); do
    code=0
    if [ "$input" = "-" ]; then
      /usr/bin/time -f "%e %U %S" -o "$work/time" "$tool" -stdin -o "$out" -quiet <"$from" || code=$?
    else
      /usr/bin/time -f "%e %U %S" -o "$work/time" "$tool" -i "$input" -o "$out" -quiet || code=$?
    fi
    # The last line: a failed run's status comes first.
    read -r wall cpu < <(tail -n 1 "$work/time" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }')
    if [ -z "$seconds" ] || awk -v a="$wall" -v b="$seconds" 'BEGIN { exit !(a < b) }'; then seconds=$wall; fi
    if [ -z "$cpu_seconds" ] || awk -v a="$cpu" -v b="$cpu_seconds" 'BEGIN { exit !(a < b) }'; then cpu_seconds=$cpu; fi
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }

printf "%-22s %-6s %19s %19s  %s\n" "" "" "old: wall (x) cpu (x)" "new: wall (x) cpu (x)" ""
for file in f1.las f6.las f1.vmb f6.vmb; do
  base="${file%.*}" ext="${file##*.}"
  variants=(finished unfinished uncounted)
  [ "$file" = f1.vmb ] && variants=(finished unboxed uncounted)
  for variant in "${variants[@]}"; do
    name="$base.$ext"
    [ "$variant" != finished ] && name="${base}_$variant.$ext"
    ways=(name)
    [ "$variant" = unfinished ] && [ "$ext" = las ] && ways+=(stdin)
    for way in "${ways[@]}"; do
      input="$work/$name"
      [ "$way" = stdin ] && input="-"
      best "$old" "$input" "$work/$name" "$work/old.las"
      old_s=$seconds old_cpu=$cpu_seconds old_code=$code
      best "$new" "$input" "$work/$name" "$work/new.las"
      new_s=$seconds new_cpu=$cpu_seconds new_code=$code
      if [ "$variant" = finished ]; then
        old_floor=$old_s old_cpu_floor=$old_cpu new_floor=$new_s new_cpu_floor=$new_cpu
        cp "$work/new.las" "$work/expected.las"
      fi
      verdict="the finished file's"
      if [ "$new_code" -gt 1 ]; then
        verdict="new exit $new_code"
      elif ! cmp -s "$work/new.las" "$work/expected.las"; then
        verdict="new differs"
      fi
      if [ "$old_code" -gt 1 ]; then
        verdict="$verdict, old exit $old_code"
      elif ! cmp -s "$work/old.las" "$work/expected.las"; then
        verdict="$verdict, old differs"
      fi
      printf "%-22s %-6s %5s (%4s) %5s (%4s) %5s (%4s) %5s (%4s)  %s\n" "$name" "$way" "$old_s" \
        "$(ratio "$old_s" "$old_floor")" "$old_cpu" "$(ratio "$old_cpu" "$old_cpu_floor")" "$new_s" \
        "$(ratio "$new_s" "$new_floor")" "$new_cpu" "$(ratio "$new_cpu" "$new_cpu_floor")" "$verdict"
      rm -f "$work/old.las" "$work/new.las"
    done
  done
done
