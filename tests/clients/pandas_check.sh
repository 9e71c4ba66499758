#!/usr/bin/env bash
# The README's pandas recipe on the -d 2 output of the fixture of known copies: one row
# per copy with the names, identities and positions the copies were made with, the columns
# named in the order of the "# Fields:" line; and again with record names that hold a "#"
# and a '"', which a comment or quote character would cut or swallow.
# $1 = kivo binary, $2 = source dir; 77 = pandas missing.
set -euo pipefail
kivo=$1
src=$2
. "$src/tests/clients/recipes.sh"
python=$(find_python pandas) || { echo "pandas not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# case | header line of NODE_1 (NODE_2 keeps its own) | the record name kivo writes
cases=('as built|NODE_1 length=3000 cov=12.5|NODE_1_length=3000_cov=12.5'
       'hash and quote|"NODE_1" #1|"NODE_1"_#1')
for entry in "${cases[@]}"; do
  IFS='|' read -r name header expected_name <<<"$entry"
  dir="$work/${name// /_}"
  mkdir -p "$dir" && cd "$dir"
  sed "1s/.*/>$header/" "$src/tests/clients/fixtures/copies_first.fa" >a.fa
  kivo_results "$kivo" a.fa "$src/tests/clients/fixtures/copies_second.fa"
  { recipe "$src/README.md" pandas
    cat <<'PY'

import sys
node_1 = sys.argv[1]
node_2 = "NODE_2_length=2000_plasmid"
# The "# Fields:" names, matched by hand with the short names of the recipe.
fields = {"Query id": "qseqid", "Subject id": "sseqid", "% identity": "pident",
          "alignment length": "length", "mismatches": "mismatch", "gap openings": "gapopen",
          "q. start": "qstart", "q. end": "qend", "s. start": "sstart", "s. end": "send",
          "e-value": "evalue", "bit score": "bitscore"}
header = open("hits.tsv").readline()
assert header.startswith("# Fields: "), header
assert [fields[f] for f in header[len("# Fields: "):].rstrip("\n").split(", ")] == columns
assert hits.shape == (4, 12), hits
assert not hits.isna().any().any(), hits
# The four copies: a 1-based inclusive range of the first file against a whole second
# record, descending on the second file for the reverse-complemented ones.
expected = {(node_1, "copy_1_forward", 100.0, 1000, 0, 0, 501, 1500, 1, 1000),
            (node_1, "copy_2_forward", 100.0, 800, 0, 0, 1201, 2000, 1, 800),
            (node_1, "copy_3_reverse", 100.0, 500, 0, 0, 1801, 2300, 500, 1),
            (node_2, "copy_4_reverse", 100.0, 700, 0, 0, 201, 900, 700, 1)}
read = {tuple(r) for r in hits[columns[:10]].itertuples(index=False)}
assert read == expected, "\n%s\n%s" % (sorted(read), sorted(expected))
assert all(str(t) == "int64" for t in hits.dtypes[columns[3:10]]), hits.dtypes
assert (hits.evalue < 1e-10).all() and (hits.bitscore > 0).all(), hits
print("pandas: %d rows as built" % len(hits))
PY
  } >recipe.py
  timeout 120 "$python" recipe.py "$expected_name" || { echo "case: $name"; exit 1; }
done
