#!/usr/bin/env bash
# Installs, on Debian or Ubuntu, the packages that building kivo (or building and testing
# it) needs, leaving out those already installed: with everything there it does nothing,
# needs no root and prints nothing.
#
#   scripts/install-deps.sh [build|tests]     build (default): compiler, CMake, zlib
#                                             tests: the same, GoogleTest and the readers
#                                             and tools the tests run
#   scripts/install-deps.sh --list build|tests   prints the package names, one a line
#
# Installing takes root (or sudo). On a system without dpkg it only checks that the
# build's commands are there and leaves the rest to CMake.
set -euo pipefail

build_packages=(cmake make g++ libc6-dev zlib1g-dev)
# GoogleTest builds the unit and end-to-end tests; the others are the real readers of the
# results (Biopython, bedtools, pandas), the dot plots (matplotlib), the workflow
# (Snakemake), the manual page check (groff) and the memory-limit runs (prlimit).
test_packages=(libgtest-dev libgmock-dev python3 python3-biopython python3-pandas
               python3-matplotlib snakemake bedtools groff-base gzip util-linux)

die() {
  echo "install-deps: $*" >&2
  exit 1
}

packages_for() {
  case $1 in
    build) printf '%s\n' "${build_packages[@]}" ;;
    tests) printf '%s\n' "${build_packages[@]}" "${test_packages[@]}" ;;
    *) die "unknown set '$1' (build or tests)" ;;
  esac
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

# Elsewhere the package names mean nothing: the commands are checked and CMake reports
# a missing library.
check_commands_only() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v make >/dev/null || command -v ninja >/dev/null || missing+=(make)
  command -v c++ >/dev/null || command -v g++ >/dev/null || command -v clang++ >/dev/null ||
    missing+=("a C++20 compiler")
  [ ${#missing[@]} -eq 0 ] || die "not a Debian or Ubuntu system; install ${missing[*]} and zlib's headers"
}

main() {
  if [ "${1:-}" = --list ]; then
    packages_for "${2:-build}"
    return
  fi
  local set=${1:-build}
  case $set in build | tests) ;; *) die "unknown set '$set' (build or tests)" ;; esac
  local wanted
  mapfile -t wanted < <(packages_for "$set")
  if ! command -v dpkg-query >/dev/null; then
    check_commands_only
    return
  fi
  local missing=() p
  for p in "${wanted[@]}"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return

  local run=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null ||
      die "missing ${missing[*]}: run as root, or apt-get install ${missing[*]}"
    run=(sudo)
  fi
  echo "install-deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${run[@]}" apt-get update -q
  "${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

main "$@"
