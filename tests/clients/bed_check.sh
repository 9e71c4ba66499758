#!/usr/bin/env bash
# bedtools on the BED-like -d 4 output of a real-data run, track and "#" lines included:
# sort keeps every record as written; merge (-s, and without it) accepts the file and its
# intervals cover every record, with the strands kivo wrote (they stand in the fourth
# column). $1 = kivo binary, $2 = source dir; 77 = reader missing.
set -euo pipefail
kivo=$1
fixtures=$2/tests/clients/fixtures
command -v bedtools >/dev/null 2>&1 || exit 77
. "$2/tests/find_python.sh"
python=$(find_python) || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$kivo" -d 4 "$fixtures/kleb_a_excerpt.fa" "$fixtures/kleb_b_excerpt.fa" >"$work/out.bed" 2>"$work/report.txt"
timeout 120 bedtools sort -i "$work/out.bed" >"$work/sorted.bed"
timeout 120 bedtools merge -s -i "$work/sorted.bed" >"$work/merged_s.bed"
timeout 120 bedtools merge -c 4 -o distinct -i "$work/sorted.bed" >"$work/merged.bed"

timeout 60 "$python" - "$work/out.bed" "$work/sorted.bed" "$work/merged.bed" <<'PY'
import sys
def records(path):
    return [l.rstrip("\n").split("\t") for l in open(path)
            if not l.startswith("track ") and not l.startswith("#")]
written, sorted_, merged = (records(p) for p in sys.argv[1:4])
assert written, "no BED record"
assert sorted(map(tuple, sorted_)) == sorted(map(tuple, written)), "sort changed the records"
for r in written:
    chrom, start, end, strand = r[0], int(r[1]), int(r[2]), r[3]
    assert any(m[0] == chrom and int(m[1]) <= start and end <= int(m[2]) and strand in m[3].split(",")
               for m in merged), "record not covered: %s" % r[:4]
assert {r[3] for r in written} == {"+", "-"}, "both strands expected"
assert len({r[0] for r in written}) >= 2, "several chunks expected"
print("bed: %d records sorted and merged" % len(written))
PY
