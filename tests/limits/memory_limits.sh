#!/usr/bin/env bash
# Runs kivo under a table of address-space limits (prlimit --as) and checks that every run
# either completes with the results of an unlimited run, or ends with its allocation error
# and status 1 and leaves no results file: never a crash, a hang or partial results.
# Usage: memory_limits.sh KIVO FIRST.fa SECOND.fa "LIMIT_MB ..."   (not timed: a check)
set -euo pipefail
kivo=$1 first=$2 second=$3 limits=$4
command -v prlimit >/dev/null || { echo "prlimit not found: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$kivo" -d 2 -o "$work/reference.txt" "$first" "$second" 2>/dev/null
status=0
printf '%8s  %6s  %s\n' "limit MB" "status" "what the run did"
for mb in $limits; do
  rm -f "$work/results.txt"
  set +e
  timeout 600 prlimit --as=$((mb * 1048576)) "$kivo" -d 2 -o "$work/results.txt" "$first" "$second" \
    >"$work/out" 2>"$work/err"
  rc=$?
  set -e
  errors=$(grep -ac '^\* Error' "$work/err" || true)
  if [ "$rc" -eq 0 ] && cmp -s "$work/results.txt" "$work/reference.txt"; then
    what="complete, the same results"
  elif [ "$rc" -eq 1 ] && [ "$errors" -eq 1 ] && grep -aq 'allocation failed' "$work/err" &&
       [ ! -e "$work/results.txt" ] && [ ! -s "$work/out" ]; then
    what="stopped: $(grep -a '^\* Error' "$work/err")"
  else
    what="FAULT (status $rc, $errors error lines, results file $( [ -e "$work/results.txt" ] && echo present || echo absent))"
    status=1
  fi
  printf '%8s  %6s  %s\n' "$mb" "$rc" "$what"
done
# A gzip file whose trailer claims 4 GB of letters for a few bytes of data: the damage is
# reported, not an allocation failure under a limit that any real run of it fits in.
printf '>a\nACGTACGTAAACCCGGGTTT\n' | gzip -c >"$work/forged.fa.gz"
size=$(stat -c %s "$work/forged.fa.gz")
printf '\377\377\377\377' | dd of="$work/forged.fa.gz" bs=1 seek=$((size - 4)) conv=notrunc 2>/dev/null
set +e
prlimit --as=$((256 * 1048576)) "$kivo" "$work/forged.fa.gz" >/dev/null 2>"$work/err"
rc=$?
set -e
expected="* Error : file \"$work/forged.fa.gz\" : damaged compressed data (incorrect length check)"
if [ "$rc" -eq 1 ] && [ "$(grep -a '^\* Error' "$work/err")" = "$expected" ]; then
  echo "forged gzip trailer: the damage reported"
else
  echo "FAULT: forged gzip trailer gave status $rc: $(cat "$work/err")"; status=1
fi
# Nothing may be left beside the results file.
if ls -A "$work" | grep -q kivo-; then echo "FAULT: a temporary results file was left"; status=1; fi
exit "$status"
