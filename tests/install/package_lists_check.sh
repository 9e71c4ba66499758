#!/usr/bin/env bash
# The packages that the README's test command installs (scripts/install-deps.sh tests)
# and those that .ci/run installs for its other builds are one list: a package that a
# test needs and only CI installs would be missing on a user's machine, and the checks
# that need it would be skipped there without a word. $1 = source folder.
set -euo pipefail
src=$1
# Only CI's other builds need these: clang, the benchmarks, the download certificates.
ci_only="clang libbenchmark-dev ca-certificates"

script=$(bash "$src/scripts/install-deps.sh" --list tests | sort -u)
# The list: the first line that starts with "apt-get install" and the lines it continues on.
ci=$(awk '/^apt-get install/ { on = 1 } on { print; if (!/\\$/) exit }' "$src/.ci/run" |
     tr -d '\\' | tr ' ' '\n' | grep -v -e '^$' -e '^-' -e '^apt-get$' -e '^install$' | sort -u)
[ -n "$ci" ] || { echo ".ci/run: no apt-get install list found"; exit 1; }

status=0
for p in $script; do
  grep -qx "$p" <<<"$ci" || { echo "$p: installed by scripts/install-deps.sh tests, not by .ci/run"; status=1; }
done
for p in $ci; do
  grep -qx "$p" <<<"$script" || grep -qw "$p" <<<"$ci_only" ||
    { echo "$p: installed by .ci/run only; add it to scripts/install-deps.sh"; status=1; }
done
[ $status -eq 0 ] && echo "package lists agree"
exit $status
