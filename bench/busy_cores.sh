#!/bin/bash
# Shows how many processors a kivo run keeps busy over its course: every quarter of a
# second, the processor time the process took in it, in processors. The ramp at the start
# (reading, indexing), the dips (passes waiting on others) and the tail (the last pass, the
# output) show where a run on many threads leaves processors idle.
#
#   bench/busy_cores.sh [KIVO [FIRST.fa [SECOND.fa [options...]]]]
#
# KIVO defaults to build/kivo in the source tree, the files to kleb_a.fa and kleb_b.fa in
# $KIVO_DATA (default ~/.cache/kivo-data); KIVO_THREADS is passed on. The figures are the
# process's own: other tenants of a shared machine do not show, but slow it down.
set -eu
. "$(dirname "$0")/pair_arguments.sh" "$@"
for f in "$KIVO" "$A" "$B"; do
  [ -e "$f" ] || { echo "busy_cores.sh: $f not found" >&2; exit 2; }
done

TICKS=$(getconf CLK_TCK)
"$KIVO" "${OPTS[@]}" "$A" "$B" > /dev/null 2>&1 &
pid=$!
# utime + stime of the process, in clock ticks (fields 14 and 15 of its stat line, counted
# after the command name, which may hold spaces)
ticks() { sed -E 's/^.*\) //' "/proc/$pid/stat" 2>/dev/null | awk '{print $12 + $13}'; }
previous=0
step=0
printf '%8s %8s\n' "at s" "busy"
while sleep 0.25; do
  now=$(ticks) || break
  [ -n "$now" ] || break
  awk -v t="$step" -v d="$((now - previous))" -v hz="$TICKS" 'BEGIN {printf "%8.2f %8.1f\n", (t + 1) * 0.25, d / hz / 0.25}'
  previous=$now
  step=$((step + 1))
done
wait "$pid"
