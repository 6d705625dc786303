#!/usr/bin/env bash
# VMB chunks on one thread against all the threads this process may use, on
# the generated file of 20 M format-1 points: compressing the LAS file to VMB
# and decoding the VMB file in full (-every_nth 1 -nil), each timed as wall
# time and reported as M points per second. The VMB files written with 1 and
# with all threads must be identical, and so must the LAS files decoded.
#
#   bash bench/vmb_threads_20m.sh     (POINTS=... and BENCH_DIR=... to change)
set -euo pipefail
source "$(dirname "$0")/sample_20m.sh"
tool="$build/tool/voxsifter"
all="$(nproc)"

run() {  # label, threads, arguments...
  local label="$1" threads="$2"
  shift 2
  local log="$data/log_vmb_threads_$label.txt"
  VOXSIFTER_THREADS="$threads" /usr/bin/time -f "TIME %e %M" "$tool" "$@" -quiet 2>"$log"
  local wall kb
  read -r wall kb < <(sed -n 's/^TIME //p' "$log")
  awk -v l="$label" -v t="$threads" -v w="$wall" -v kb="$kb" -v n="$points" \
    'BEGIN { printf "%-14s %2d threads %7.2f s %7.2f M points/s  peak %7.1f MB\n", l, t, w, n / w / 1e6, kb / 1024 }'
}

out="$data/vmb_threads"
echo "input: $(du -h "$input" | cut -f1) ($points points), $all CPUs"
run encode 1 -i "$input" -every_nth 1 -o "${out}_1.vmb"
run encode "$all" -i "$input" -every_nth 1 -o "${out}_n.vmb"
cmp "${out}_1.vmb" "${out}_n.vmb"
cat "${out}_1.vmb" >/dev/null
run decode 1 -i "${out}_1.vmb" -every_nth 1 -nil
run decode "$all" -i "${out}_1.vmb" -every_nth 1 -nil
run decode_to_las 1 -i "${out}_1.vmb" -every_nth 1 -o "${out}_1.las"
run decode_to_las "$all" -i "${out}_1.vmb" -every_nth 1 -o "${out}_n.las"
cmp "${out}_1.las" "${out}_n.las"
echo "outputs identical for 1 and $all threads"
