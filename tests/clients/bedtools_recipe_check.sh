#!/usr/bin/env bash
# The README's BED6 and bedtools recipes on the -d 4 output of the fixture of known
# copies (record headers with blanks): the BED6 lines, the intervals that merge -s and
# intersect -s give, and the letters that getfasta takes out of the first file, all known
# from how the copies were made; and, as the README says, the file as written gives
# bedtools nothing. $1 = kivo binary, $2 = source dir; 77 = bedtools missing.
set -euo pipefail
kivo=$1
src=$2
. "$src/tests/clients/recipes.sh"
command -v bedtools >/dev/null 2>&1 || { echo "bedtools not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$src/tests/clients/fixtures/copies_first.fa" a.fa
cp "$src/tests/clients/fixtures/copies_second.fa" b.fa
kivo_results "$kivo" a.fa b.fa
tab() { tr ' ' '\t'; }
# Features of the first file by record id: g1 and g3 lie on the opposite strand to the
# hits they overlap, g2 on the same strand as the reverse copy of A[1800:2300].
tab >genes.bed <<'EOF_'
NODE_1 1000 1300 g1 0 -
NODE_1 2100 2200 g2 0 -
NODE_2 100 250 g3 0 +
EOF_

fail=0
expect() {  # expect WHAT FILE: FILE's lines, in any order, are standard input's
  if ! diff <(sort "$2") <(sort) >diff.txt; then
    echo "$1 differs (< got, > expected):"; cat diff.txt; fail=1
  fi
}

# As written: column 6 is no strand and the names are no FASTA ids.
timeout 60 bedtools merge -s -i hits.bed >raw_merged.bed
timeout 60 bedtools intersect -s -u -a hits.bed -b genes.bed >raw_on_genes.bed
timeout 60 bedtools getfasta -fi a.fa -bed hits.bed >raw_aligned.fa 2>/dev/null || true
expect "merge -s on -d 4 as written" raw_merged.bed </dev/null
expect "intersect -s on -d 4 as written" raw_on_genes.bed </dev/null
expect "getfasta on -d 4 as written" raw_aligned.fa </dev/null

recipe "$src/README.md" bed6 >bed6.sh
recipe "$src/README.md" bedtools >bedtools.sh
timeout 120 bash -euo pipefail bed6.sh
timeout 120 bash -euo pipefail bedtools.sh

expect "a.names.tsv" a.names.tsv <<'EOF_'
NODE_1_length=3000_cov=12.5	NODE_1
NODE_2_length=2000_plasmid	NODE_2
EOF_
# The copies: the first file's range, the whole second record as the name's range, 100%.
expect "hits.bed6" hits.bed6 < <(tab <<'EOF_'
NODE_1 500 1500 0-1000 1000 +
NODE_1 1200 2000 0-800 1000 +
NODE_1 1800 2300 0-500 1000 -
NODE_2 200 900 0-700 1000 -
EOF_
)
# The two forward copies overlap on A[1200:1500]; the reverse one overlaps the second on
# A[1800:2000] but stays apart under -s.
expect "merge -s" covered.bed < <(tab <<'EOF_'
NODE_1 500 2000 +
NODE_1 1800 2300 -
NODE_2 200 900 -
EOF_
)
expect "intersect -s" on_genes.bed < <(tab <<<"NODE_1 1800 2300 0-500 1000 -")
# getfasta -s: the first file's letters as they stand in the second, that is each copy.
copy() { awk -v want=">$1" '/^>/ { on = ($0 ~ "^" want " ") ; next } on { printf "%s", $0 } END { print "" }' b.fa; }
paste - - <aligned.fa >aligned.tsv
expect "getfasta -s" aligned.tsv <<EOF_
>NODE_1:500-1500(+)	$(copy copy_1)
>NODE_1:1200-2000(+)	$(copy copy_2)
>NODE_1:1800-2300(-)	$(copy copy_3)
>NODE_2:200-900(-)	$(copy copy_4)
EOF_
[ "$fail" -eq 0 ] && echo "bedtools: BED6, merge -s, intersect -s and getfasta as built"
exit "$fail"
