#!/bin/bash
# Times the parallel search at several thread counts (KIVO_THREADS) on the Klebsiella
# and S. aureus pairs (default options, -d 2) and checks that every run writes the same
# bytes as the one-thread run. Prints wall time, processor time, peak memory, speed-up
# and efficiency per thread count, then whether the speed-up and memory targets are met
# at the largest thread count that fits the processors (at most 16).
#
#   bench/threads_bench.sh [KIVO]
#
# KIVO defaults to build/kivo in the source tree. Genomes are read from $KIVO_DATA
# (default ~/.cache/kivo-data). Environment:
#   PAIRS="kleb saureus"   pairs to run (either or both)
#   THREADS="1 2 4 8 C"    thread counts, C = nproc; 1 is always added (the reference)
#   PEERS=1                also time blastn -task blastn (makeblastdb included) and LAST
#                          (lastdb + lastal) at each thread count, on the same pair in
#                          the same run (-num_threads, -P; options as in peers.sh)
# Exit status: 1 if a run failed or its output differed from the one-thread run, 2 on a
# set-up problem, else 0. Missed targets do not change it: this measures, it is not a test.
# Machines are shared: compare figures taken in one run.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KIVO=${1:-$ROOT/build/kivo}
DATA=${KIVO_DATA:-$HOME/.cache/kivo-data}
PAIRS=${PAIRS:-kleb saureus}
NPROC=$(nproc)

die() {
  echo "threads_bench: $*" >&2
  exit 2
}

[ -x "$KIVO" ] || die "no kivo executable at $KIVO (build it or pass its path)"
# The figures come from GNU time's format string; a shell keyword or another time
# program would not understand -f.
gnu_time=$(type -P time) || die "GNU time is missing: apt-get install time"
"$gnu_time" -f '%e' true 2> /dev/null || die "$gnu_time is not GNU time: apt-get install time"

pair_files() {
  case $1 in
    kleb) echo "kleb_a.fa kleb_b.fa" ;;
    saureus) echo "saureus_n315.fa saureus_usa300.fa" ;;
    *) die "unknown pair '$1' in PAIRS (kleb, saureus)" ;;
  esac
}

pair_title() {
  case $1 in
    kleb) echo "Klebsiella (kleb_a.fa vs kleb_b.fa)" ;;
    saureus) echo "S. aureus (saureus_n315.fa vs saureus_usa300.fa)" ;;
  esac
}

# Targets at the largest thread count: minimum efficiency per pair.
pair_efficiency_target() {
  case $1 in
    kleb) echo 0.7 ;;
    saureus) echo 0.5 ;;
  esac
}

PEERS=${PEERS:-0}
if [ "$PEERS" = 1 ]; then
  for tool in makeblastdb blastn lastdb lastal; do
    type -P "$tool" > /dev/null || die "PEERS=1 needs $tool: apt-get install ncbi-blast+ last-align"
  done
fi

read -r -a pairs <<< "$PAIRS"
[ ${#pairs[@]} -gt 0 ] || die "PAIRS is empty"
for p in "${pairs[@]}"; do pair_files "$p" > /dev/null; done

# Thread counts: sorted, without duplicates, always with 1 since speed-up and identity
# are measured against the one-thread run.
read -r -a requested <<< "${THREADS:-1 2 4 8 $NPROC}"
for n in "${requested[@]}"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || die "THREADS holds '$n', not a positive thread count"
done
mapfile -t counts < <(printf '%s\n' 1 "${requested[@]}" | sort -n -u)

missing_files() {
  local p f
  for p in "${pairs[@]}"; do
    for f in $(pair_files "$p"); do
      [ -s "$DATA/$f" ] || echo "$f"
    done
  done
}

if [ -n "$(missing_files)" ]; then
  getter=$ROOT/../shared/data/get-real-data.sh
  [ -f "$getter" ] || die "genomes missing in $DATA ($(missing_files | xargs)); set KIVO_DATA to the folder that holds them"
  echo "fetching the genomes into $DATA" >&2
  mkdir -p "$DATA"
  sh "$getter" "$DATA" >&2
  [ -z "$(missing_files)" ] || die "genomes still missing in $DATA after $getter: $(missing_files | xargs)"
fi

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The report's time lines differ from run to run; everything else on standard error
# must match.
mask_times() {
  sed -e 's/cpu-time =.*/cpu-time =/' -e 's/real-time spent = [0-9]*s/real-time spent = Ns/' "$1"
}

# Two-decimal arithmetic; a zero divisor prints "-" rather than failing the run.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f\n", a / b }'
}

# One format for the header and the rows keeps the columns aligned; the peers' two
# columns follow when they are timed.
row() {
  printf '%7s %9s %9s %9s %10s %9s %10s %10s' "${@:1:8}"
  if [ $# -gt 8 ]; then printf ' %9s %9s' "${@:9}"; fi
  printf '\n'
}

# Wall seconds of a command whose output is of no interest here, "-" when it fails.
timed() {
  if "$gnu_time" -o "$TMP/peer.time" -f '%e' "$@" > /dev/null 2>&1; then tail -n 1 "$TMP/peer.time"; else echo -; fi
}
sum() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.2f\n", a + b }'
}

# The peers on the pair at n threads, as peers.sh runs them (first file = query, blastn's
# database the second file; LAST indexes the first and reads the second).
time_peers() {
  local p=$1 n=$2 first=$3 second=$4
  if [ -z "${blastdb_time[$p]:-}" ]; then
    blastdb_time[$p]=$(timed makeblastdb -in "$DATA/$second" -dbtype nucl -out "$TMP/$p.blastdb")
  fi
  blastn_time[$p.$n]=$(sum "${blastdb_time[$p]}" "$(timed blastn -task blastn -query "$DATA/$first" \
    -db "$TMP/$p.blastdb" -num_threads "$n" \
    -outfmt "6 qseqid sseqid pident length mismatch gapopen qstart qend sstart send evalue bitscore")")
  local index
  index=$(timed lastdb -P"$n" "$TMP/$p.lastdb" "$DATA/$first")
  last_time[$p.$n]=$(sum "$index" "$(timed lastal -P"$n" -f BlastTab "$TMP/$p.lastdb" "$DATA/$second")")
}

declare -A wall cpu peak status same blastdb_time blastn_time last_time
failed=0

for p in "${pairs[@]}"; do
  read -r first second <<< "$(pair_files "$p")"
  for n in "${counts[@]}"; do
    key=$p.$n
    echo "running $p with $n thread(s)..." >&2
    # time's own report goes to a file so that kivo's standard error stays untouched;
    # time returns kivo's status.
    rc=0
    KIVO_THREADS=$n "$gnu_time" -o "$TMP/$key.time" -f '%e %U %S %M' \
      "$KIVO" -d 2 "$DATA/$first" "$DATA/$second" > "$TMP/$key.out" 2> "$TMP/$key.err" || rc=$?
    status[$key]=$rc
    # On failure time writes a line before the figures: the figures are the last line.
    e=0 u=0 s=0 m=0
    read -r e u s m < <(tail -n 1 "$TMP/$key.time" 2> /dev/null) || true
    wall[$key]=$e
    cpu[$key]=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f\n", u + s }')
    peak[$key]=$(awk -v m="$m" 'BEGIN { printf "%.2f\n", m / 1024 }')
    if [ "$rc" -ne 0 ]; then
      same[$key]="exit $rc"
      failed=1
      echo "kivo failed ($rc) on $p with $n thread(s):" >&2
      tail -n 5 "$TMP/$key.err" >&2
    elif [ "$n" -eq 1 ]; then
      same[$key]=ref
    elif [ "${status[$p.1]}" -ne 0 ]; then
      same[$key]="-"
    elif cmp -s "$TMP/$p.1.out" "$TMP/$key.out" &&
      cmp -s <(mask_times "$TMP/$p.1.err") <(mask_times "$TMP/$key.err"); then
      same[$key]=yes
    else
      same[$key]=no
      failed=1
    fi
    if [ "$PEERS" = 1 ]; then
      echo "running blastn and LAST on $p with $n thread(s)..." >&2
      time_peers "$p" "$n" "$first" "$second"
    fi
  done

  echo
  pair_title "$p"
  peer_header=()
  [ "$PEERS" = 1 ] && peer_header=("blastn s" "LAST s")
  row threads "wall s" "cpu s" "peak MB" "mem ratio" speed-up efficiency identical "${peer_header[@]}"
  for n in "${counts[@]}"; do
    key=$p.$n
    # A failed run's time says nothing about the search.
    speedup=-
    efficiency=-
    if [ "${status[$key]}" -eq 0 ] && [ "${status[$p.1]}" -eq 0 ]; then
      speedup=$(ratio "${wall[$p.1]}" "${wall[$key]}")
      [ "$speedup" = "-" ] || efficiency=$(ratio "$speedup" "$n")
    fi
    peer_columns=()
    [ "$PEERS" = 1 ] && peer_columns=("${blastn_time[$key]}" "${last_time[$key]}")
    row "$n" "${wall[$key]}" "${cpu[$key]}" "${peak[$key]}" \
      "$(ratio "${peak[$key]}" "${peak[$p.1]}")" "$speedup" "$efficiency" "${same[$key]}" "${peer_columns[@]}"
  done
done

verdict() {
  awk -v a="$1" -v op="$2" -v b="$3" \
    'BEGIN { ok = (op == ">=") ? (a + 0 >= b + 0) : (a + 0 <= b + 0); print ok ? "met" : "missed" }'
}

# Targets hold up to 16 threads on a machine with that many processors; beyond that,
# or on oversubscribed counts, the figures say little about the search itself.
limit=$((NPROC < 16 ? NPROC : 16))
top=1
for n in "${counts[@]}"; do
  if [ "$n" -le "$limit" ]; then top=$n; fi
done

echo
if [ "$top" -eq 1 ]; then
  echo "targets: no run with 2 to $limit threads, nothing to check"
else
  echo "targets at $top threads (peak memory at most 2x the one-thread peak):"
  for p in "${pairs[@]}"; do
    key=$p.$top
    if [ "${status[$p.1]}" -ne 0 ] || [ "${status[$key]}" -ne 0 ]; then
      printf '  %-8s not measured (a run failed)\n' "$p"
      continue
    fi
    eff=$(pair_efficiency_target "$p")
    need=$(awk -v e="$eff" -v n="$top" 'BEGIN { printf "%.2f\n", e * n }')
    speedup=$(ratio "${wall[$p.1]}" "${wall[$key]}")
    mem=$(ratio "${peak[$key]}" "${peak[$p.1]}")
    if [ "$speedup" = "-" ]; then sv=missed; else sv=$(verdict "$speedup" ">=" "$need"); fi
    if [ "$mem" = "-" ]; then mv=missed; else mv=$(verdict "$mem" "<=" 2); fi
    printf '  %-8s speed-up %6s >= %6s (%s x %s): %s\n' "$p" "$speedup" "$need" "$eff" "$top" "$sv"
    printf '  %-8s memory   %6s x <= 2.00: %s\n' "$p" "$mem" "$mv"
  done
fi

if [ "$failed" -ne 0 ]; then
  echo "some runs failed or wrote different output" >&2
fi
exit "$failed"
