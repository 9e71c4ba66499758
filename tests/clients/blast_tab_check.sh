#!/usr/bin/env bash
# Biopython's BLAST tabular reader on the -d 2 output of a real-data run: every record
# is read (the "# Fields:" line dropped first, as users do) with the ids, coordinates,
# strands and figures kivo wrote. $1 = kivo binary, $2 = source dir; 77 = reader missing.
set -euo pipefail
kivo=$1
fixtures=$2/tests/clients/fixtures
. "$2/tests/find_python.sh"
python=$(find_python Bio.SearchIO) || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$kivo" -d 2 "$fixtures/kleb_a_excerpt.fa" "$fixtures/kleb_b_excerpt.fa" >"$work/out.tsv" 2>"$work/report.txt"

timeout 120 "$python" - "$work/out.tsv" <<'PY'
import io, sys, warnings
warnings.simplefilter("ignore")
from Bio import SearchIO

lines = open(sys.argv[1]).read().splitlines(keepends=True)
assert lines and lines[0].startswith("# Fields: "), "missing # Fields: line"
records = lines[1:]
assert all(not l.startswith("#") for l in records)

def as_written(line):
    f = line.rstrip("\n").split("\t")
    assert len(f) == 12, f
    qs, qe, ss, se = map(int, f[6:10])
    strand = -1 if ss > se else 1
    return (f[0], f[1], float(f[2]), int(f[3]), int(f[4]), int(f[5]),
            qs - 1, qe, min(ss, se) - 1, max(ss, se), strand, float(f[10]), float(f[11]))

written = sorted(as_written(l) for l in records)
read = []
for query in SearchIO.parse(io.StringIO("".join(records)), "blast-tab"):
    for hit in query:
        for h in hit.hsps:
            read.append((query.id, hit.id, h.ident_pct, h.aln_span, h.mismatch_num, h.gapopen_num,
                         h.query_start, h.query_end, h.hit_start, h.hit_end, h.hit_strand,
                         h.evalue, h.bitscore))
read.sort()
assert read == written, "records differ:\n%s\n%s" % (read[:3], written[:3])
# The fixture gives alignments on both strands and on several chunks of each file.
assert {r[10] for r in read} == {1, -1}, "both strands expected"
assert len({r[0] for r in read}) >= 2 and len({r[1] for r in read}) >= 2, "several chunks expected"
print("blast-tab: %d records read back" % len(read))
PY
