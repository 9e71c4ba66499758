#!/usr/bin/env bash
# bedtools on the BED-like -d 4 output of a real-data run, track and "#" lines included:
# sort keeps every record as written; merge accepts the file and its intervals cover every
# record, with the strands kivo wrote (they stand in the fourth column); after the README's
# BED6 recipe, merge -s gives per record and strand exactly the union of the records'
# intervals. $1 = kivo binary, $2 = source dir; 77 = reader missing.
set -euo pipefail
kivo=$1
src=$2
fixtures=$src/tests/clients/fixtures
. "$src/tests/clients/recipes.sh"
command -v bedtools >/dev/null 2>&1 || exit 77
python=$(find_python sys) || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$fixtures/kleb_a_excerpt.fa" a.fa
cp "$fixtures/kleb_b_excerpt.fa" b.fa

"$kivo" -d 4 a.fa b.fa >hits.bed 2>report.txt
timeout 120 bedtools sort -i hits.bed >sorted.bed
timeout 120 bedtools merge -c 4 -o distinct -i sorted.bed >merged.bed
recipe "$src/README.md" bed6 >bed6.sh
timeout 120 bash -euo pipefail bed6.sh
timeout 120 bedtools sort -i hits.bed6 >sorted.bed6
timeout 120 bedtools merge -s -c 6 -o distinct -i sorted.bed6 >merged_s.bed

timeout 60 "$python" - hits.bed sorted.bed merged.bed merged_s.bed a.names.tsv <<'PY'
import sys
def records(path):
    return [l.rstrip("\n").split("\t") for l in open(path)
            if not l.startswith("track ") and not l.startswith("#")]
written, sorted_, merged, merged_s = (records(p) for p in sys.argv[1:5])
assert written, "no BED record"
assert sorted(map(tuple, sorted_)) == sorted(map(tuple, written)), "sort changed the records"
for r in written:
    chrom, start, end, strand = r[0], int(r[1]), int(r[2]), r[3]
    assert any(m[0] == chrom and int(m[1]) <= start and end <= int(m[2]) and strand in m[3].split(",")
               for m in merged), "record not covered: %s" % r[:4]
assert {r[3] for r in written} == {"+", "-"}, "both strands expected"
assert len({r[0] for r in written}) >= 2, "several chunks expected"

# The union of the records' intervals per record and strand (these headers have no blank:
# the ids are the names).
ids = dict(l.rstrip("\n").split("\t") for l in open(sys.argv[5]))
assert all(name == ident for name, ident in ids.items()), ids
union = {}
for r in sorted(written, key=lambda r: (r[0], r[3], int(r[1]))):
    key, start, end = (r[0], r[3]), int(r[1]), int(r[2])
    spans = union.setdefault(key, [])
    if spans and start <= spans[-1][1]:
        spans[-1][1] = max(spans[-1][1], end)
    else:
        spans.append([start, end])
expected = sorted((c, s, e, strand) for (c, strand), spans in union.items() for s, e in spans)
got = sorted((m[0], int(m[1]), int(m[2]), m[3]) for m in merged_s)
assert got == expected, "merge -s:\n%s\n%s" % (got[:5], expected[:5])
print("bed: %d records sorted and merged, %d intervals by strand" % (len(written), len(got)))
PY
