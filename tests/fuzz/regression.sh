#!/usr/bin/env bash
# Runs each fuzz target over its seed corpus and a bounded number of mutated inputs, with
# a fixed seed: a crash, a sanitizer report, memory an input leaves unreachable, or an input
# over the time limit fails it.
# Usage: tests/fuzz/regression.sh BUILD_DIR   (BUILD_DIR configured with -DKIVO_FUZZ=ON)
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
run() {  # target, runs, extra flags
  local target=$1 runs=$2
  shift 2
  mkdir -p "$work/$target"
  if ! "$build/tests/fuzz/${target}_fuzz" "$work/$target" "$here/corpus/$target" -dict="$here/kivo.dict" \
       -seed=1 -runs="$runs" -timeout=60 -rss_limit_mb=4096 -detect_leaks=1 -close_fd_mask=2 \
       -artifact_prefix="$work/$target-" "$@" >"$work/$target.log" 2>&1; then
    echo "FAILED: $target"; tail -40 "$work/$target.log"; status=1
  else
    echo "ok: $target ($(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log" | tail -1))"
  fi
}
run fasta 20000 -max_len=65536
run cli 200000 -max_len=4096
run run 2000 -max_len=8192
exit "$status"
