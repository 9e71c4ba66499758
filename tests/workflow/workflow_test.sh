#!/usr/bin/env bash
# The all-against-all workflow with Debian's snakemake on three small genomes (the two
# examples and a synthetic one, gzip): every pair's PSL is what kivo prints by hand in the
# order the workflow must choose (fewer records first, then the name), with the job's
# threads in KIVO_THREADS; the summary has the record counts and sizes of the files and
# agrees with its PSL; a second run does nothing; a pair kivo fails on fails the run
# visibly and leaves no PSL, whole or partial, while --keep-going finishes the others.
# $1 = kivo binary, $2 = source dir; 77 = snakemake missing.
set -euo pipefail
kivo=$1
src=$2
# Debian's snakemake, and a python3 with matplotlib for the dot plots.
export PATH=/usr/bin:$PATH
command -v snakemake >/dev/null 2>&1 || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
snake() { snakemake -s "$src/workflow/Snakefile" --cores 2 "$@"; }
alignment_lines() { grep -vc '^track ' || true; }

mkdir genomes
cp "$src/examples/lambda.fa" "$src/examples/kleb_a_excerpt.fa" genomes/
gzip -c "$src/tests/workflow/fixtures/synth.fa" >genomes/synth.fa.gz
echo "not a genome" >genomes/notes.txt
synth_letters=$(grep -v '^>' "$src/tests/workflow/fixtures/synth.fa" | tr -d '\n' | wc -c)

# kivo through a wrapper that notes the threads it was given.
cat >kivo_noted <<EOF
#!/usr/bin/env bash
echo "\$KIVO_THREADS" >>"$work/kivo_threads.txt"
exec "$kivo" "\$@"
EOF
chmod +x kivo_noted
dotplot=""
if [ -x "$src/tools/kivo-dotplot" ] && python3 -c 'import matplotlib' 2>/dev/null; then
  dotplot=$src/tools/kivo-dotplot
fi
printf 'kivo: "%s"\ndotplot: "%s"\nthreads: 3\n' "$work/kivo_noted" "$dotplot" >run.yaml

snake --configfile run.yaml --config genomes=genomes >run1.log 2>&1 || { cat run1.log; fail "first run"; }

# Record counts: lambda 1, kleb_a_excerpt 2, synth 1. Each pair, name order, with the
# files in kivo's order.
pairs=(
  "kleb_a_excerpt__lambda genomes/lambda.fa genomes/kleb_a_excerpt.fa"      # fewer records
  "kleb_a_excerpt__synth genomes/synth.fa.gz genomes/kleb_a_excerpt.fa"     # fewer records
  "lambda__synth genomes/lambda.fa genomes/synth.fa.gz"                     # tie: name
)
for line in "${pairs[@]}"; do
  read -r pair first second <<<"$line"
  KIVO_THREADS=2 "$kivo" -d 5 -E 10 "$first" "$second" >"hand_$pair.psl" 2>/dev/null
  [ "$(alignment_lines <"hand_$pair.psl")" -gt 0 ] || fail "$pair: no alignment by hand"
  zcat "results/pairs/$pair.psl.gz" | cmp -s - "hand_$pair.psl" || fail "$pair: PSL differs from kivo -d 5 $first $second"
  if [ -n "$dotplot" ]; then
    [ "$(head -c 4 "results/dotplots/$pair.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] ||
      fail "$pair: no PNG dot plot"
  fi
done
# --cores 2 lowers the 3 threads of a job to 2.
[ "$(sort kivo_threads.txt | uniq -c | tr -s ' ')" = " 3 2" ] || fail "KIVO_THREADS: $(cat kivo_threads.txt)"

header="genome_a genome_b first records_a records_b letters_a letters_b aligned_a aligned_b fraction_a fraction_b alignments alignment_length identity"
[ "$(head -1 results/summary.tsv | tr '\t' ' ')" = "$header" ] || fail "summary header"
expected="kleb_a_excerpt lambda lambda 2 1 97871 48502
kleb_a_excerpt synth synth 2 1 97871 $synth_letters
lambda synth lambda 1 1 48502 $synth_letters"
[ "$(tail -n +2 results/summary.tsv | cut -f 1-7 | tr '\t' ' ')" = "$expected" ] ||
  fail "summary names and sizes: $(cat results/summary.tsv)"
# With min_identity 0 every alignment counts: their number, the identity from the PSL
# columns (100 * matches / (matches + misMatches + qBaseInsert + tBaseInsert)) and the
# fractions from the aligned letters.
for line in "${pairs[@]}"; do
  read -r pair _ _ <<<"$line"
  a=${pair%%__*}
  b=${pair#*__}
  row=$(awk -F '\t' -v a="$a" -v b="$b" '$1 == a && $2 == b' results/summary.tsv)
  want=$(awk -F '\t' '!/^track / { n++; m += $1; l += $1 + $2 + $6 + $8 }
                      END { printf "%d %d %.4f", n, l, 100 * m / l }' "hand_$pair.psl")
  [ "$(cut -f 12-14 <<<"$row" | tr '\t' ' ')" = "$want" ] || fail "$pair: summary $row, PSL $want"
  awk -F '\t' '{ exit !($8 > 0 && $9 > 0 && $8 <= $6 && $9 <= $7 &&
                        sprintf("%.6f %.6f", $8 / $6, $9 / $7) == $10 " " $11) }' <<<"$row" ||
    fail "$pair: aligned letters and fractions $row"
done

# A second run has nothing to do and touches nothing.
find results -type f -printf '%p %T@\n' | sort >before.txt
snake --configfile run.yaml --config genomes=genomes -n >dry.log 2>&1 || { cat dry.log; fail "dry run"; }
grep -q 'Nothing to be done' dry.log || { cat dry.log; fail "the second run would do something"; }
snake --configfile run.yaml --config genomes=genomes >run2.log 2>&1 || { cat run2.log; fail "second run"; }
find results -type f -printf '%p %T@\n' | sort | cmp -s - before.txt || fail "the second run changed results"
[ "$(wc -l <kivo_threads.txt)" -eq 3 ] || fail "the second run ran kivo"

# A genome kivo refuses, listed in a config file: the pairs with it fail with kivo's error
# and leave no PSL; with --keep-going the other pair is still done; no summary either way.
mkdir failing && cd failing
printf '>broken\nAC>GT\n' >broken.fa
printf 'kivo: "%s"\ndotplot: ""\ngenomes:\n  - ../genomes/lambda.fa\n  - ../genomes/kleb_a_excerpt.fa\n  - broken.fa\n' \
  "$kivo" >run.yaml
for keep_going in "" --keep-going; do
  if snake --configfile run.yaml $keep_going >"run$keep_going.log" 2>&1; then
    fail "a run with a broken genome succeeded ($keep_going)"
  fi
  grep -q 'invalid header char' "run$keep_going.log" || { cat "run$keep_going.log"; fail "kivo's error not shown"; }
  ls results/pairs/broken__* >/dev/null 2>&1 && fail "a failed pair left a PSL ($keep_going)"
  [ ! -e results/summary.tsv ] || fail "a summary without every pair"
done
zcat results/pairs/kleb_a_excerpt__lambda.psl.gz | cmp -s - ../hand_kleb_a_excerpt__lambda.psl ||
  fail "--keep-going did not finish the good pair"
cd ..

# A kivo that fails after writing part of its output: no half-written PSL remains.
mkdir partial && cd partial
printf '#!/usr/bin/env bash\nprintf "track name=x\\n10\\t0\\n"\nexit 3\n' >kivo_partial
chmod +x kivo_partial
printf 'kivo: "%s"\ndotplot: ""\n' "$PWD/kivo_partial" >run.yaml
if snake --configfile run.yaml --config genomes=../genomes >run.log 2>&1; then fail "a failing kivo succeeded"; fi
grep -q 'kivo failed' run.log || { cat run.log; fail "the failure is not reported"; }
[ -z "$(ls results/pairs 2>/dev/null)" ] || fail "partial PSL left: $(ls results/pairs)"
echo "workflow: 3 pairs, summary, second run, failures checked${dotplot:+ (with dot plots)}"
