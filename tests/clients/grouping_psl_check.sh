#!/usr/bin/env bash
# Biopython's PSL reader (Bio.Align) on alignments joined by the grouping: it checks every
# line's insert counts and ranges against its own blocks, so a joined alignment whose
# statistics cover only its first piece is refused.
# Arguments: the kivo binary, the source folder. Exit 77 when Biopython is missing.
set -euo pipefail
kivo=$1
src=$2
. "$src/tests/find_python.sh"
python=$(find_python Bio.Align) || { echo "Biopython not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A repeat-rich sequence: copies of a few units with substitutions and with insertions
# and deletions of 15 to 40 letters, too wide for one banded extension to bridge.
"$python" - "$work/repeats.fa" <<'PY'
import random, sys
rng = random.Random(1)
def letters(k): return "".join(rng.choice("ACGT") for _ in range(k))
units = [letters(rng.randint(300, 1500)) for _ in range(6)]
def diverged(u):
    out, i = [], 0
    while i < len(u):
        r = rng.random()
        if r < 0.04: out.append(rng.choice("ACGT")); i += 1
        elif r < 0.045: out.append(letters(rng.randint(15, 40)))
        elif r < 0.05: i += rng.randint(15, 40)
        else: out.append(u[i]); i += 1
    return "".join(out)
pieces, total = [], 0
while total < 40000:
    p = letters(rng.randint(200, 3000)) if rng.random() < 0.5 else diverged(rng.choice(units))
    pieces.append(p); total += len(p)
s = "".join(pieces)[:40000]
with open(sys.argv[1], "w") as out:
    out.write(">repeats\n" + "".join(s[i:i + 60] + "\n" for i in range(0, len(s), 60)))
PY

# Runs kivo -d 5 on the inputs, demands at least one join in the report, and reads every
# PSL line back (track lines are for genome browsers, not part of the records).
check() {
  local name=$1; shift
  "$kivo" "$@" -d 5 >"$work/$name.psl" 2>"$work/$name.err"
  local linked
  linked=$(sed -n 's/.*# align. linked .*total: *\([0-9]*\).*/\1/p' "$work/$name.err")
  if [ -z "$linked" ] || [ "$linked" -eq 0 ]; then
    echo "$name: no alignment was joined"; cat "$work/$name.err"; exit 1
  fi
  grep -v '^track' "$work/$name.psl" >"$work/$name.records.psl"
  "$python" - "$work/$name.records.psl" "$name" <<'PY'
import sys
from Bio import Align
alignments = list(Align.parse(sys.argv[1], "psl"))
if not alignments:
    sys.exit(sys.argv[2] + ": no PSL record")
if sys.argv[2] == "insertion":
    # the two pieces around the insertion, joined: one gap of 30 letters in the first file
    coordinates = alignments[0].coordinates.tolist()
    if len(alignments) != 1 or coordinates != [[0, 600, 630, 1230], [0, 600, 600, 1200]]:
        sys.exit("insertion: unexpected alignment %s" % coordinates)
print("%s: %d PSL records read" % (sys.argv[2], len(alignments)))
PY
}

check insertion "$src/tests/cli/fixtures/grouping_first.fa" "$src/tests/cli/fixtures/grouping_second.fa" -r 0
check repeats "$work/repeats.fa"
if [ -f "$src/examples/kleb_a_excerpt.fa" ]; then
  check klebsiella "$src/examples/kleb_a_excerpt.fa"
fi
