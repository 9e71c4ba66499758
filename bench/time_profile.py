#!/usr/bin/env python3
"""Processor time of each phase of the search, for one build or two side by side.

    bench/time_profile.py [--keep DIR] [--top N] KIVO [KIVO2] -- ARGS...

Runs each build once on one thread (KIVO_THREADS=1) under perf's cpu-clock sampler (a
timer, so it needs no hardware counters and works in virtual machines) with the given
arguments, and prints the milliseconds of processor time it spent in each phase, with the
phases of phase_profile.py, and its N busiest functions (default 12). With two builds it
prints both columns and their ratio, and whether the two runs wrote the same standard
output.

Instruction counts (phase_profile.py) are the same from run to run but blind to waiting:
a function that waits for memory shows here and not there. The times are those of one run
on a shared machine, so a ratio between two builds is only as steady as the machine; run
it twice, or time the builds against each other (farm-bench), before trusting a small
one. perf annotate on the kept data (--keep DIR) then shows where a function waits.
Needs perf (apt-get install linux-perf) and a kernel that lets the user sample its own
processes (kernel.perf_event_paranoid at 2 or below).
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from phase_profile import PHASES, builds_and_folder, phase_of  # noqa: E402

FREQUENCY = 999  # samples a second
# "  21.13%   4629  [.] function", with perf's empty columns after it on some versions
LINE = re.compile(r"^\s*[\d.]+%\s+(\d+)\s+\[[.k]\]\s+(.*?)(?:\s+-)*\s*$")


def profile(kivo, args, directory, tag):
    """Samples kivo; returns the samples of each function and the standard output."""
    data = os.path.join(directory, tag + ".perf")
    env = dict(os.environ, KIVO_THREADS="1")
    command = ["perf", "record", "-q", "-e", "cpu-clock", "-F", str(FREQUENCY), "-o", data, kivo] + args
    run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    if not os.path.exists(data):
        sys.exit("time_profile.py: perf did not run " + kivo)
    report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "-n", "--sort", "symbol"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout
    samples = {}
    for line in report.splitlines():
        match = LINE.match(line)
        if match is not None:
            samples[match.group(2)] = samples.get(match.group(2), 0) + int(match.group(1))
    return samples, run.stdout


def phases(samples):
    """Milliseconds by phase."""
    by_phase = {name: 0.0 for name, _ in PHASES}
    by_phase["other"] = 0.0
    for function, count in samples.items():
        by_phase[phase_of(function)] += 1000.0 * count / FREQUENCY
    return by_phase


def row(name, values):
    name = name.replace("(anonymous namespace)::", "")
    name = name if len(name) <= 40 else name[:37] + "..."
    text = "%-40s" % name + "".join("%10.0f" % v for v in values)
    if len(values) == 2:
        text += "%8.3f" % (values[1] / values[0]) if values[0] else "%8s" % "-"
    return text


def main(argv):
    keep, top = None, 12
    while argv and argv[0] in ("--keep", "--top"):
        if len(argv) < 2:
            sys.exit(__doc__)
        if argv[0] == "--keep":
            keep = argv[1]
        else:
            top = int(argv[1])
        argv = argv[2:]
    builds, args, directory = builds_and_folder(argv, __doc__, keep, "time_profile.")
    results = [profile(kivo, args, directory, "build%d" % (n + 1)) for n, kivo in enumerate(builds)]
    tables = [phases(samples) for samples, _ in results]
    print("%-40s" % "milliseconds" + "".join("%10s" % ("build %d" % (n + 1)) for n in range(len(builds))) +
          ("%8s" % "ratio" if len(builds) == 2 else ""))
    for name in [name for name, _ in PHASES] + ["other"]:
        print(row(name, [table[name] for table in tables]))
    print(row("total", [sum(table.values()) for table in tables]))
    print()
    busiest = sorted(results[0][0], key=lambda f: -results[0][0][f])[:top]
    for function in busiest:
        print(row(function, [1000.0 * samples.get(function, 0) / FREQUENCY for samples, _ in results]))
    if len(builds) == 2:
        print("standard output: " + ("the same" if results[0][1] == results[1][1] else "DIFFERENT"))
    if keep is None:
        for n in range(len(builds)):
            os.remove(os.path.join(directory, "build%d.perf" % (n + 1)))
        os.rmdir(directory)


if __name__ == "__main__":
    main(sys.argv[1:])
