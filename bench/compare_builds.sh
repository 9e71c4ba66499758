#!/bin/bash
# Runs two kivo binaries on a table of cases and checks that each case's standard output
# and report (processor and real times left out) are byte-identical: the proof that a speed
# change left every result as it was.
#
#   bench/compare_builds.sh OLD_KIVO NEW_KIVO [quick|full|identity]
#
# quick (default): the shipped examples (wide bands of -m 45 and -m 50 among them) and
# single first-file chunks of the Klebsiella pair, under several seeds, criteria, matrices
# and output formats; full adds whole-pair runs;
# identity adds, to quick, each of the first six chunks of the Klebsiella pair at the
# defaults, -m 30, -m 35, -c 1 and three seeds, the whole S. aureus pair (one record
# each) at the defaults and -m 30, and heavy seeds of 21, 22 and 26 bits (both kinds of
# key index, and the two in turn): the comparison a change of the search kernels runs.
# The Klebsiella files are read from $KIVO_DATA (default ~/.cache/kivo-data, where the
# project's real-data script puts them); cases whose files are missing are skipped.
set -u
OLD=$1
NEW=$2
LEVEL=${3:-quick}
SRC=$(cd "$(dirname "$0")/.." && pwd)
DATA=${KIVO_DATA:-$HOME/.cache/kivo-data}
EX=$SRC/examples
A=$DATA/kleb_a.fa
B=$DATA/kleb_b.fa
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

cases=(
  "-d 1 $EX/lambda.fa"
  "-d 5 -c 1 $EX/lambda.fa"
  "-d 2 $EX/kleb_a_excerpt.fa $EX/lambda.fa"
  "-d 1 $EX/kleb_a_excerpt.fa"
  "-d 5 -r 1 $EX/kleb_a_excerpt.fa"
  "-d 2 -m 50 $EX/lambda.fa $EX/kleb_a_excerpt.fa"
  "-d 5 -m 45 -c 1 $EX/kleb_a_excerpt.fa"
  "-d 2 -S 10 $A $B"
  "-d 1 -S 3 $A $B"
  "-d 5 -S 20 -c 1 $A $B"
  "-d 3 -S 7 -M 0 $A $B"
  "-d 2 -S 12 -M 4 -G 8,1 -X 40 $A $B"
  "-d 2 -S 5 -i 15 -m 30 $A $B"
  "-d 4 -S 2 -p ##########,#@#@-##-#@## $A $B"
  "-d 2 -S 30 -C 2,-3,-1,-3 -e 0 $A $B"
  "-d 0 -S 1 $A"
)
if [ "$LEVEL" = identity ]; then
  for chunk in 1 2 3 4 5 6; do
    for options in "" "-m 30" "-m 35" "-c 1" "-p ###-#@-##@##,###--#-#--#-###,####-##-#"; do
      cases+=("-d 2 -S $chunk $options $A $B")
    done
  done
  cases+=("-d 2 $DATA/saureus_n315.fa $DATA/saureus_usa300.fa"
          "-d 5 -m 30 $DATA/saureus_n315.fa $DATA/saureus_usa300.fa"
          "-d 2 -p ####-#@-##@##@,###--#-#--#-####@ $A $B"
          "-d 2 -S 3 -p #####-#@-##@####,#####--#-#--#-##### $A $B"
          "-d 2 -p ####-#@-##@###,####--#-#--#-#### $DATA/saureus_n315.fa $DATA/saureus_usa300.fa")
fi
if [ "$LEVEL" = full ]; then
  cases+=("-d 2 $A $B" "-d 5 -c 1 $DATA/kleb_c.fa $DATA/kleb_d.fa")
fi

status=0
for c in "${cases[@]}"; do
  # shellcheck disable=SC2086
  set -- $c
  missing=0
  for word in "$@"; do
    case $word in /*) [ -e "$word" ] || missing=1 ;; esac
  done
  if [ $missing = 1 ]; then
    printf 'skip       %s\n' "$c"
    continue
  fi
  for kind in old new; do
    bin=$OLD
    [ $kind = new ] && bin=$NEW
    start=$(date +%s.%N)
    "$bin" "$@" > "$OUT/$kind.out" 2> "$OUT/$kind.err"
    echo "exit $?" >> "$OUT/$kind.err"
    end=$(date +%s.%N)
    eval "t_$kind=$(echo "$end - $start" | bc)"
    grep -v -e 'cpu-time' -e 'real-time' "$OUT/$kind.err" > "$OUT/$kind.report"
  done
  if cmp -s "$OUT/old.out" "$OUT/new.out" && cmp -s "$OUT/old.report" "$OUT/new.report"; then
    verdict=same
  else
    verdict=DIFFERENT
    status=1
  fi
  # shellcheck disable=SC2154
  printf '%-10s %-60s %6d lines  old %7.2f s  new %7.2f s\n' "$verdict" "${c//$DATA\//}" \
    "$(wc -l < "$OUT/new.out")" "$t_old" "$t_new"
  if [ $verdict = DIFFERENT ]; then
    diff "$OUT/old.out" "$OUT/new.out" | head -6
    diff "$OUT/old.report" "$OUT/new.report" | head -6
  fi
done
exit $status
