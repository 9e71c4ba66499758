#!/usr/bin/env python3
"""Instructions of each phase of the search, for one build or two side by side.

    bench/phase_profile.py [--keep DIR] KIVO [KIVO2] -- ARGS...

Runs each build once on one thread (KIVO_THREADS=1) under valgrind's cachegrind with the
given arguments (for instance -d 2 a.fa b.fa) and prints the instructions it executed in
each phase: the scan and its hits, the bridges, the shifted and the banded extensions,
the segment scores, the chain reading, tuples and chains, the index, and the rest. With two
builds it prints both columns and their ratio, and whether the two runs wrote the same
standard output.

Instruction counts are the same from run to run, which the times of a shared machine are
not: small changes of the kernels show here first. They are not times: a change that
saves instructions can still wait on memory, so the timed benchmarks keep the last word.
Cachegrind runs about fifty times slower than the build itself, so give it pieces of the
genomes (a few hundred kilobases) rather than whole pairs. Needs valgrind (apt-get
install valgrind) and builds with their symbols (the default build keeps them).
"""

import os
import re
import subprocess
import sys
import tempfile

# Functions by phase: the first phase one of whose names occurs in a function's name
# takes its instructions (inlined code counts where it was inlined).
PHASES = [
    ("scan and hits", ["scan_positions", "process_hit", "present_mask", "window_keys", "scan_position"]),
    ("bridges", ["run_lanes", "run_layers", "run_bridge", "bridge_", "copy_letters", "new_edge", "run_queue",
                 "plan_bridge", "BridgeScores"]),
    ("shifted extensions", ["extend_shift"]),
    ("banded extensions", ["extend_banded", "run_band"]),
    ("segment scores", ["segment_score"]),
    ("chain reading", ["extend_chain", "emit_alignment", "flush_chains", "prepare_first", "check_O_limit",
                       "release_tuples", "trinucleotide_entropy", "read_chain", "resolve_overlaps"]),
    ("tuples and chains", ["CreateTuple", "remove_tuple", "free_tuple", "append_chain", "chain_order"]),
    ("index", ["CreateKeyList", "prepare_fast_index", "copy_occurrences", "key_index", "cached_window_keys"]),
]
LINE = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)$")


def phase_of(function):
    """The phase whose names occur first in the function's name, or "other"."""
    for name, keys in PHASES:
        if any(key in function for key in keys):
            return name
    return "other"


def profile(kivo, args, directory, tag):
    """Runs kivo under cachegrind; returns its output file and the standard output."""
    counts = os.path.join(directory, tag + ".cachegrind")
    env = dict(os.environ, KIVO_THREADS="1")
    command = ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=" + counts, kivo] + args
    run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    if not os.path.exists(counts):
        sys.exit("phase_profile.py: cachegrind did not run " + kivo)
    return counts, run.stdout


def phases(counts):
    """Instructions by phase, and the program's total, from a cachegrind output file."""
    text = subprocess.run(["cg_annotate", counts], stdout=subprocess.PIPE, text=True, check=True).stdout
    by_phase = {name: 0 for name, _ in PHASES}
    by_phase["other"] = 0
    total = 0
    for line in text.splitlines():
        match = LINE.match(line)
        if match is None:
            continue
        value, function = int(match.group(1).replace(",", "")), match.group(2)
        if "PROGRAM TOTALS" in function:
            total = value
            continue
        by_phase[phase_of(function)] += value
    return by_phase, total


def builds_and_folder(argv, usage, keep, prefix):
    """The one or two builds and the arguments of BUILD [BUILD2] -- ARGS..., and the folder
    for the profiles (keep, or a new temporary one); ends with usage on anything else."""
    if "--" not in argv:
        sys.exit(usage)
    split = argv.index("--")
    builds, args = argv[:split], argv[split + 1:]
    if not 1 <= len(builds) <= 2 or not args:
        sys.exit(usage)
    directory = keep or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(directory, exist_ok=True)
    return builds, args, directory


def main(argv):
    keep = None
    if len(argv) >= 2 and argv[0] == "--keep":
        keep, argv = argv[1], argv[2:]
    builds, args, directory = builds_and_folder(argv, __doc__, keep, "phase_profile.")
    results = [profile(kivo, args, directory, "build%d" % (n + 1)) for n, kivo in enumerate(builds)]
    tables = [phases(counts) for counts, _ in results]
    header = "%-20s" % "millions" + "".join("%12s" % ("build %d" % (n + 1)) for n in range(len(builds)))
    print(header + ("%8s" % "ratio" if len(builds) == 2 else ""))
    for name in [name for name, _ in PHASES] + ["other", "total"]:
        values = [table[1] if name == "total" else table[0][name] for table in tables]
        row = "%-20s" % name + "".join("%12.0f" % (v / 1e6) for v in values)
        if len(values) == 2:
            row += "%8.3f" % (values[1] / values[0]) if values[0] else "%8s" % "-"
        print(row)
    if len(builds) == 2:
        print("standard output: " + ("the same" if results[0][1] == results[1][1] else "DIFFERENT"))
    if keep is None:
        for counts, _ in results:
            os.remove(counts)
        os.rmdir(directory)


if __name__ == "__main__":
    main(sys.argv[1:])
