#!/usr/bin/env bash
# The README's Biopython recipe on the -d 2 and -d 5 output of the fixture of known
# copies: blast-tab and Bio.Align's psl reader give each copy with the ranges and strand it
# was made with; and, as the README says, both readers fail on the files as written.
# $1 = kivo binary, $2 = source dir; 77 = Biopython missing.
set -euo pipefail
kivo=$1
src=$2
. "$src/tests/clients/recipes.sh"
python=$(find_python Bio.Align Bio.SearchIO) || { echo "Biopython not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
kivo_results "$kivo" "$src/tests/clients/fixtures/copies_first.fa" "$src/tests/clients/fixtures/copies_second.fa"

{ echo 'import warnings; warnings.simplefilter("ignore")'
  recipe "$src/README.md" biopython
  cat <<'PY'

node_1, node_2 = "NODE_1_length=3000_cov=12.5", "NODE_2_length=2000_plasmid"
# Each copy: first-file record, second-file record, 0-based end-exclusive range on the
# first file's forward strand, length of the second record (copied whole), strand.
copies = {(node_1, "copy_1_forward", 500, 1500, 1000, 1),
          (node_1, "copy_2_forward", 1200, 2000, 800, 1),
          (node_1, "copy_3_reverse", 1800, 2300, 500, -1),
          (node_2, "copy_4_reverse", 200, 900, 700, -1)}

read = {(h.query_id, h.hit_id, h.query_start, h.query_end, h.hit_end, h.hit_strand) for h in hsps}
assert len(hsps) == 4 and read == copies, sorted(read)
assert all(h.hit_start == 0 and h.ident_pct == 100 and h.mismatch_num == 0 and h.gapopen_num == 0
           and h.aln_span == h.query_end - h.query_start for h in hsps), hsps

def as_copy(a):
    (t0, t1), (q0, q1) = a.coordinates.tolist()  # one gap-free block: its two ends
    assert t0 == 0 and a.matches == t1 and a.misMatches == 0, a
    return (a.query.id, a.target.id, min(q0, q1), max(q0, q1), t1, 1 if q0 < q1 else -1)

assert len(alignments) == 4 and {as_copy(a) for a in alignments} == copies, \
    sorted(map(as_copy, alignments))

# The files as written stop both readers, or worse.
from Bio import Align, SearchIO
for attempt in (lambda: list(SearchIO.parse("hits.tsv", "blast-tab")),
                lambda: list(Align.parse("hits.psl", "psl"))):
    try:
        attempt()
    except ValueError:
        pass
    else:
        raise AssertionError("a reader took the file as written: the README is out of date")
queries = list(SearchIO.parse("hits.tsv", "blast-tab", comments=True))
assert [(q.id, len(q)) for q in queries] == [("", 0)], queries
print("biopython: the four copies read by both readers")
PY
} >recipe.py
timeout 120 "$python" recipe.py
