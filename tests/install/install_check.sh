#!/usr/bin/env bash
# cmake --install into a fresh prefix gives the program, the dot-plot drawer, the workflow
# and the manual page where the README says, and the installed kivo runs from there.
# $1 = cmake, $2 = build folder, $3 = source folder.
set -euo pipefail
cmake=$1
build=$2
src=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"

fail() {
  echo "install: $*"
  find "$prefix" | sort
  exit 1
}
[ -x "$prefix/bin/kivo" ] || fail "bin/kivo missing or not executable"
version=$("$prefix/bin/kivo" -v 2>&1) || fail "bin/kivo -v failed"
[ "$version" = "version 1.16" ] || fail "bin/kivo -v printed '$version'"
[ -x "$prefix/bin/kivo-dotplot" ] || fail "bin/kivo-dotplot missing or not executable"
cmp -s "$src/doc/kivo.1" "$prefix/share/man/man1/kivo.1" || fail "share/man/man1/kivo.1 missing or not doc/kivo.1"
[ -s "$prefix/share/kivo/workflow/Snakefile" ] || fail "share/kivo/workflow/Snakefile missing"
# The installed workflow is the source one, file for file (nothing left out, no run
# leftovers taken along).
diff <(cd "$src/workflow" && find . -type f ! -path '*/__pycache__/*' ! -path '*/.snakemake/*' | sort) \
     <(cd "$prefix/share/kivo/workflow" && find . -type f | sort) ||
  fail "share/kivo/workflow differs from workflow/"
echo "install: kivo, kivo-dotplot, the workflow and kivo.1 in place"
