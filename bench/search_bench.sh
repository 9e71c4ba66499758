#!/bin/bash
# Times the whole search of kivo on a pair of files (by default the Klebsiella pair,
# default options, -d 2) and prints wall time, processor time and peak memory, with the
# report's processor-time lines.
#
#   bench/search_bench.sh [KIVO [FIRST.fa [SECOND.fa [options...]]]]
#
# KIVO defaults to build/kivo in the source tree, the files to kleb_a.fa and kleb_b.fa in
# $KIVO_DATA (default ~/.cache/kivo-data). Machines are shared: compare figures taken in
# one run.
set -eu
. "$(dirname "$0")/pair_arguments.sh" "$@"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
# GNU time (the program, not the shell's keyword) gives the peak memory.
gnu_time=$(type -P time) || { echo "GNU time is missing: apt-get install time" >&2; exit 2; }
"$gnu_time" -v -o "$OUT/time" "$KIVO" "${OPTS[@]}" "$A" "$B" > "$OUT/out" 2> "$OUT/err"
wall=$(awk -F': ' '/Elapsed \(wall clock\)/{print $2}' "$OUT/time")
user=$(awk -F': ' '/User time/{print $2}' "$OUT/time")
sys=$(awk -F': ' '/System time/{print $2}' "$OUT/time")
rss=$(awk -F': ' '/Maximum resident/{print $2}' "$OUT/time")
echo "results:   $(wc -l < "$OUT/out") lines"
echo "wall:      $wall"
echo "processor: $(echo "$user + $sys" | bc) s (user $user, sys $sys)"
echo "peak RSS:  $((rss / 1024)) MB"
grep 'cpu-time' "$OUT/err" || true
