#!/usr/bin/env bash
# Thinning under memory limits: every run must end with the bytes of a run
# without a limit, or fail cleanly (an ERROR, exit code 3, no output and no
# temporary file left). A generated file of 2 M format-1 points, as LAS and
# as VMB, is thinned by the default rule into LAS and VMB under data-size
# (`ulimit -d`) and address-space (`ulimit -v`) limits of LIMITS megabytes,
# on 1 and 8 threads (VOXSIFTER_THREADS), REPEATS times each, two runs at a
# time (JOBS). Prints the counts: runs, successes with the right bytes, clean
# failures, aborts, leftovers (files a run left behind) and anything else;
# the log of every run that is neither is kept in the scratch folder.
# PROGRAM=path/to/voxsifter runs that program instead of this build's.
#
#   bash bench/memory_matrix.sh   (LIMITS=..., REPEATS=..., JOBS=..., PROGRAM=..., BENCH_DIR=... to change)
set -euo pipefail
POINTS="${POINTS:-2000000}"
source "$(dirname "$0")/sample_20m.sh"
program="${PROGRAM:-$build/tool/voxsifter}"

vmb="$data/in_${points}.vmb"
if [ ! -f "$vmb" ]; then
  echo "compressing $input into $vmb"
  "$build/tool/voxsifter" -i "$input" -every_nth 1 -o "$vmb" 2>/dev/null
fi

scratch="$(mktemp -d "$data/matrix_XXXXXX")"
for in in las vmb; do
  source_file="$input"
  [ "$in" = vmb ] && source_file="$vmb"
  for out in las vmb; do
    for threads in 1 8; do
      VOXSIFTER_THREADS=$threads "$program" -i "$source_file" -o "$scratch/ref_${in}_${out}_$threads.$out" 2>/dev/null
    done
    if ! cmp -s "$scratch/ref_${in}_${out}_1.$out" "$scratch/ref_${in}_${out}_8.$out"; then
      echo "1 and 8 threads differ without a limit ($in to $out)" >&2
      exit 1
    fi
  done
done

# One run: limit kind (d or v), megabytes, threads, input, output format,
# repeat. Prints the run and its class.
one_run() {
  local kind="$1" mb="$2" threads="$3" in="$4" out="$5" repeat="$6"
  local name="${kind}${mb}_t${threads}_${in}_${out}_$repeat"
  local dir="$scratch/$name" source_file="$input" rc class
  [ "$in" = vmb ] && source_file="$vmb"
  mkdir "$dir"
  rc=0
  (ulimit "-$kind" $((mb * 1024)) && cd "$dir" && VOXSIFTER_THREADS=$threads exec "$program" -i "$source_file" -o "o.$out") \
    2>"$dir/err" || rc=$?
  local left
  left="$(cd "$dir" && ls -A | grep -v -x -e err -e "o.$out" || true)"
  if [ -n "$left" ]; then
    class=leftover
  elif [ "$rc" = 0 ] && cmp -s "$dir/o.$out" "$scratch/ref_${in}_${out}_1.$out"; then
    class=success
  elif [ "$rc" = 3 ] && [ ! -e "$dir/o.$out" ] && grep -q "^ERROR: " "$dir/err"; then
    class=clean
  elif [ "$rc" -ge 128 ]; then
    class=abort
  else
    class=other
  fi
  echo "$name $rc $class"
  if [ "$class" = success ] || [ "$class" = clean ]; then rm -rf "$dir"; fi
}
export -f one_run
export scratch input vmb program

for repeat in $(seq "${REPEATS:-2}"); do
  for kind in d v; do
    for mb in ${LIMITS:-120 140 160 200 250 300 400 500}; do
      for threads in 1 8; do
        for in in las vmb; do
          for out in las vmb; do
            echo "$kind $mb $threads $in $out $repeat"
          done
        done
      done
    done
  done
done | xargs -P "${JOBS:-2}" -L 1 bash -c 'one_run "$@"' _ >"$scratch/runs"

# An abort that left a file behind counts as both.
summary='{ n++; c[$3]++; if ($2 >= 128) aborts++ } END {
  printf "runs %d: success %d, clean failure %d, abort %d, leftover %d, other %d\n",
    n, c["success"], c["clean"], aborts, c["leftover"], c["other"] }'
awk "$summary" "$scratch/runs"
for kind in d v; do
  printf '  -%s: ' "$kind"
  awk -v k="$kind" "index(\$1, k) == 1 $summary" "$scratch/runs"
done
if grep -q -v -e " success$" -e " clean$" "$scratch/runs"; then
  echo "runs neither right nor clean (their logs in $scratch):"
  grep -v -e " success$" -e " clean$" "$scratch/runs" | sed 's/^/  /'
else
  rm -rf "$scratch"
fi
