# Sourced by the recipe checks: they run the README's recipes as the README gives them,
# so that a recipe that stops working, or an edit that breaks one, fails a test.
# A recipe is the fenced code block that follows the line "<!-- recipe: NAME -->".

# recipe README NAME: prints the recipe's code, or fails when the README has none.
recipe() {
  awk -v want="<!-- recipe: $2 -->" '
    $0 == want { armed = 1; next }
    armed && /^```/ { if (inside) exit; inside = 1; next }
    inside { print; found = 1 }
    END { exit !found }' "$1" || { echo "README: no recipe named $2" >&2; return 1; }
}

# kivo_results KIVO FIRST SECOND [OPTION...]: the results files that the recipes start
# from, written in the current folder (hits.tsv, hits.bed, hits.psl). -E keeps only the
# alignments that the fixtures were built with, not the short chance ones between random
# letters.
kivo_results() {
  local kivo=$1 first=$2 second=$3 format
  shift 3
  for format in 2:tsv 4:bed 5:psl; do
    "$kivo" -E 1e-10 "$@" -d "${format%:*}" "$first" "$second" >"hits.${format#*:}" 2>kivo.err
  done
}

# find_python MODULE...: the first python3 along PATH that imports every module, or
# status 1.
. "$(dirname "${BASH_SOURCE[0]}")/../find_python.sh"
