#!/usr/bin/env bash
# VMB chunks on one thread against all the threads this process may use, on
# the generated file of 20 M format-1 points and on the same points as LAS 1.4
# format 8 (layered chunks; FORMAT=6 or 7 for those): compressing the LAS file
# to VMB, decoding the VMB file in full (-every_nth 1 -nil), to LAS, and for
# the layered file also to VMB, each timed as wall time and reported as M
# points per second. The files written with 1 and with all threads must be
# identical.
#
#   bash bench/vmb_threads_20m.sh     (POINTS=..., BENCH_DIR=..., FORMAT=... to change)
set -euo pipefail
source "$(dirname "$0")/sample_20m.sh"
tool="$build/tool/voxsifter"
all="$(nproc)"
format="${FORMAT:-8}"

run() {  # label, threads, arguments...
  local label="$1" threads="$2"
  shift 2
  local log="$data/log_vmb_threads_$label.txt"
  VOXSIFTER_THREADS="$threads" /usr/bin/time -f "TIME %e %M" "$tool" "$@" -quiet 2>"$log"
  local wall kb
  read -r wall kb < <(sed -n 's/^TIME //p' "$log")
  awk -v l="$label" -v t="$threads" -v w="$wall" -v kb="$kb" -v n="$points" \
    'BEGIN { printf "%-20s %2d threads %7.2f s %7.2f M points/s  peak %7.1f MB\n", l, t, w, n / w / 1e6, kb / 1024 }'
}

# Compresses `las`, then decodes the VMB file, with 1 and with all threads.
both_ways() {  # name, las, layered (1 or 0)
  local name="$1" las="$2" layered="$3"
  local out="$data/vmb_threads_$name"
  echo "input: $(du -h "$las" | cut -f1) ($points points, $name), $all CPUs"
  run "encode_$name" 1 -i "$las" -every_nth 1 -o "${out}_1.vmb"
  run "encode_$name" "$all" -i "$las" -every_nth 1 -o "${out}_n.vmb"
  cmp "${out}_1.vmb" "${out}_n.vmb"
  cat "${out}_1.vmb" >/dev/null
  run "decode_$name" 1 -i "${out}_1.vmb" -every_nth 1 -nil
  run "decode_$name" "$all" -i "${out}_1.vmb" -every_nth 1 -nil
  run "decode_to_las_$name" 1 -i "${out}_1.vmb" -every_nth 1 -o "${out}_1.las"
  run "decode_to_las_$name" "$all" -i "${out}_1.vmb" -every_nth 1 -o "${out}_n.las"
  cmp "${out}_1.las" "${out}_n.las"
  if [ "$layered" = 1 ]; then
    run "vmb_to_vmb_$name" 1 -i "${out}_1.vmb" -every_nth 1 -o "${out}_1_again.vmb"
    run "vmb_to_vmb_$name" "$all" -i "${out}_1.vmb" -every_nth 1 -o "${out}_n_again.vmb"
    cmp "${out}_1_again.vmb" "${out}_n_again.vmb"
  fi
  echo "outputs identical for 1 and $all threads"
}

both_ways f1 "$input" 0

# The same points as layered records, converted once.
cmake -S "$root" -B "$build" -DVOXSIFTER_BENCH=ON >/dev/null
cmake --build "$build" -j 3 --target point14_sample >/dev/null
converter="$build/bench/point14_sample"
layered="$data/in_${points}_f${format}.las"
if [ ! -f "$layered" ]; then
  echo "converting $input into format $format: $layered"
  "$converter" "$input" "$layered" "$format"
fi
cat "$layered" >/dev/null
both_ways "f$format" "$layered" 1
