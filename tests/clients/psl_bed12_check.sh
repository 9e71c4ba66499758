#!/usr/bin/env bash
# The README's PSL-to-BED12 recipe (the target's ranges, one line per alignment with its
# gap-free blocks) read by bedtools, on two fixtures whose alignments are known from how
# they were made: the copies taken as the first file (so that the target ranges start
# inside records with blanks in their headers), and an alignment joined across a
# 30-letter insertion in the second file (two blocks). getfasta -split -s then gives back
# the first file's letters. $1 = kivo binary, $2 = source dir; 77 = bedtools missing.
set -euo pipefail
kivo=$1
src=$2
. "$src/tests/clients/recipes.sh"
command -v bedtools >/dev/null 2>&1 || { echo "bedtools not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recipe "$src/README.md" bed6 >"$work/bed6.sh"
recipe "$src/README.md" bed12 >"$work/bed12.sh"

fail=0
expect() {  # expect WHAT FILE: FILE's lines, in any order, are standard input's
  if ! diff <(sort "$2") <(sort) >diff.txt; then
    echo "$1 differs (< got, > expected):"; cat diff.txt; fail=1
  fi
}
tab() { tr ' ' '\t'; }
letters() {  # letters FILE ID START END: a slice of a record, 0-based end-exclusive
  awk -v id="$2" '/^>/ { split(substr($0, 2), h, /[ \t]/); on = (h[1] == id); next }
                  on { printf "%s", $0 }' "$1" | cut -c "$(($3 + 1))-$4"
}
# run CASE FIRST SECOND [OPTION...]: the recipes on kivo's results, in a folder of its own
run() {
  mkdir -p "$work/$1" && cd "$work/$1"
  cp "$2" a.fa && cp "$3" b.fa
  shift 3
  kivo_results "$kivo" a.fa b.fa "$@"
  timeout 120 bash -euo pipefail ../bed6.sh
  timeout 120 bash -euo pipefail ../bed12.sh
  timeout 60 bedtools bed12tobed6 -i hits.bed12 >blocks.bed
  timeout 60 bedtools getfasta -split -s -fi b.fa -bed hits.bed12 | paste - - >aligned.tsv
}

fixtures=$src/tests/clients/fixtures
# The copies against the records they were taken from: each alignment is a whole record of
# the first file, on a known range of a second-file record whose header has blanks.
run copies "$fixtures/copies_second.fa" "$fixtures/copies_first.fa"
expect "copies: hits.bed12" hits.bed12 < <(tab <<'EOF_'
NODE_1 500 1500 copy_1_forward 1000 + 500 1500 0 1 1000, 0,
NODE_1 1200 2000 copy_2_forward 1000 + 1200 2000 0 1 800, 0,
NODE_1 1800 2300 copy_3_reverse 1000 - 1800 2300 0 1 500, 0,
NODE_2 200 900 copy_4_reverse 1000 - 200 900 0 1 700, 0,
EOF_
)
expect "copies: getfasta -split -s" aligned.tsv < <(tab <<EOF_
>NODE_1:500-1500(+) $(letters a.fa copy_1 0 1000)
>NODE_1:1200-2000(+) $(letters a.fa copy_2 0 800)
>NODE_1:1800-2300(-) $(letters a.fa copy_3 0 500)
>NODE_2:200-900(-) $(letters a.fa copy_4 0 700)
EOF_
)

# first = L + R, second = L + I + R (600, 30 and 600 letters), forward strand only.
run insertion "$src/tests/cli/fixtures/grouping_first.fa" "$src/tests/cli/fixtures/grouping_second.fa" -r 0
expect "insertion: hits.bed12" hits.bed12 < <(tab <<<"second 0 1230 first 1000 + 0 1230 0 2 600,600, 0,630,")
expect "insertion: bed12tobed6" blocks.bed < <(tab <<'EOF_'
second 0 600 first 1000 +
second 630 1230 first 1000 +
EOF_
)
expect "insertion: getfasta -split" aligned.tsv < <(tab <<<">second:0-1230(+) $(letters a.fa first 0 1200)")

[ "$fail" -eq 0 ] && echo "psl to bed12: blocks and letters as built"
exit "$fail"
