#!/bin/bash
# Builds kivo twice from the same tree, once with the straightforward scan
# (KIVO_REFERENCE_SCAN) and once as released, runs both on a pair of files and
# checks that standard output and the report's counters are byte-identical.
#
#   bench/search_compare.sh [FIRST.fa [SECOND.fa [kivo options...]]]
#
# Defaults: the Klebsiella pair (kleb_a.fa and kleb_b.fa in $KIVO_DATA, default
# ~/.cache/kivo-data) with -d 2 -S 10 (one first-file chunk, both strands).
# Build directories: $BUILD_BASE-ref and $BUILD_BASE-fast (BUILD_BASE defaults to
# build-compare in the source tree).
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
DATA=${KIVO_DATA:-$HOME/.cache/kivo-data}
A=${1:-$DATA/kleb_a.fa}
B=${2:-$DATA/kleb_b.fa}
shift $(( $# > 2 ? 2 : $# )) || true
OPTS=("$@")
[ ${#OPTS[@]} -eq 0 ] && OPTS=(-d 2 -S 10)
BASE=${BUILD_BASE:-$SRC/build-compare}
cmake -S "$SRC" -B "$BASE-ref" -DCMAKE_BUILD_TYPE=Release -DKIVO_TESTS=OFF \
      -DCMAKE_CXX_FLAGS=-DKIVO_REFERENCE_SCAN > /dev/null
cmake -S "$SRC" -B "$BASE-fast" -DCMAKE_BUILD_TYPE=Release -DKIVO_TESTS=OFF > /dev/null
cmake --build "$BASE-ref" -j4 --target kivo > /dev/null
cmake --build "$BASE-fast" -j4 --target kivo > /dev/null
# Both builds must hold the same code apart from the scan: a file edited between the two
# builds would make the comparison meaningless.
for o in $(cd "$BASE-ref" && find . -name '*.o' -path '*kivo_core*' ! -name 'scan_core.cpp.o'); do
  if ! cmp -s "$BASE-ref/$o" "$BASE-fast/$o"; then
    echo "the tree changed between the two builds ($o); run again" >&2
    exit 2
  fi
done
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
for kind in ref fast; do
  start=$(date +%s.%N)
  "$BASE-$kind/kivo" "${OPTS[@]}" "$A" "$B" > "$OUT/$kind.out" 2> "$OUT/$kind.err"
  end=$(date +%s.%N)
  printf '%-5s wall %.2f s\n' "$kind" "$(echo "$end - $start" | bc)"
  grep -v -e 'cpu-time' -e 'real-time' "$OUT/$kind.err" > "$OUT/$kind.counters"
done
if cmp -s "$OUT/ref.out" "$OUT/fast.out" && cmp -s "$OUT/ref.counters" "$OUT/fast.counters"; then
  echo "identical: $(wc -l < "$OUT/fast.out") result lines"
else
  echo "DIFFERENT"
  diff "$OUT/ref.out" "$OUT/fast.out" | head -20
  diff "$OUT/ref.counters" "$OUT/fast.counters" | head -20
  exit 1
fi
