#!/usr/bin/env bash
# Biopython's two PSL readers (Bio.Align "psl", which checks the block columns against
# the counts and ranges, and Bio.SearchIO "blat-psl") on the -d 5 output of a real-data
# run, track lines removed: every record is read with the names, ranges, strand, blocks
# and counts kivo wrote. $1 = kivo binary, $2 = source dir; 77 = reader missing.
set -euo pipefail
kivo=$1
fixtures=$2/tests/clients/fixtures
. "$2/tests/find_python.sh"
python=$(find_python Bio.Align Bio.SearchIO) || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$kivo" -d 5 "$fixtures/kleb_a_excerpt.fa" "$fixtures/kleb_b_excerpt.fa" >"$work/out.psl" 2>"$work/report.txt"
grep -v '^track ' "$work/out.psl" >"$work/lines.psl"

timeout 120 "$python" - "$work/lines.psl" <<'PY'
import sys, warnings
warnings.simplefilter("ignore")
from Bio import Align, SearchIO

written = []
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("\t")
    assert len(f) == 21, f
    sizes = [int(x) for x in f[18].split(",")[:-1]]
    written.append(dict(q=f[9], t=f[13], strand=f[8], qs=int(f[11]), qe=int(f[12]),
                        ts=int(f[15]), te=int(f[16]), blocks=int(f[17]), sizes=sizes,
                        matches=int(f[0]), mismatches=int(f[1])))
assert written, "no PSL record"

read = []
for a in Align.parse(sys.argv[1], "psl"):
    c = a.coordinates
    reverse = c[1][0] > c[1][-1]
    read.append(dict(q=a.query.id, t=a.target.id, strand="-" if reverse else "+",
                     qs=int(min(c[1][0], c[1][-1])), qe=int(max(c[1][0], c[1][-1])),
                     ts=int(c[0][0]), te=int(c[0][-1]), blocks=len(a.aligned[0]),
                     sizes=[int(e - s) for s, e in a.aligned[0]],
                     matches=a.matches, mismatches=a.misMatches))
assert read == written, "Bio.Align read other records:\n%s\n%s" % (read[:1], written[:1])

key = lambda r: (r["q"], r["t"], r["qs"], r["qe"], r["ts"], r["te"], r["strand"])
hsps = []
for query in SearchIO.parse(sys.argv[1], "blat-psl"):
    for hit in query:
        for h in hit.hsps:
            strand = "-" if h.query_strand_all[0] < 0 else "+"
            hsps.append((query.id, hit.id, h.query_start, h.query_end, h.hit_start, h.hit_end, strand))
assert sorted(hsps) == sorted(key(r) for r in written), "blat-psl read other records"

assert {r["strand"] for r in written} == {"+", "-"}, "both strands expected"
assert len({r["q"] for r in written}) >= 2 and len({r["t"] for r in written}) >= 2
print("psl: %d records read back by both readers" % len(read))
PY
