#!/usr/bin/env python3
"""Deterministic command-line fuzzing of kivo, run by hand (not part of ctest).

Each case writes one or two small multi-FASTA files (empty records, headers only,
CRLF line ends, lower case, IUPAC letters, N runs, repeats, reverse complements,
gzip compression, long names, stray bytes) and draws an option set within and at
the edges of the accepted ranges, then runs the binary under a timeout. A case is
flagged when

  - a sanitizer writes a report, or the process dies of a signal;
  - it runs past the timeout;
  - it exits non-zero without an "* Error" line, or exits 0 with one.

Usage: fuzz_cli.py KIVO [--cases N] [--seed S] [--timeout SEC] [--keep DIR] [--extra OPTS]
Flagged cases are copied into DIR (default ./fuzz_failures) with a cmd.txt that
replays them. The same seed always draws the same cases.
"""

import argparse
import gzip
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

BASES = "ACGT"
IUPAC = "RYNUKWSMVHDB"
COMP = {"A": "T", "C": "G", "G": "C", "T": "A", "N": "N", "R": "Y", "Y": "R",
        "U": "A", "K": "M", "M": "K", "W": "W", "S": "S", "V": "B", "B": "V",
        "H": "D", "D": "H"}


def revcomp(s):
    return "".join(COMP.get(c.upper(), "N") for c in reversed(s))


def mutate(rng, s, rate):
    out = []
    for c in s:
        r = rng.random()
        if r < rate * 0.7:
            out.append(rng.choice(BASES))
        elif r < rate * 0.85:
            continue  # deletion
        elif r < rate:
            out.append(c)
            out.append(rng.choice(BASES))  # insertion
        else:
            out.append(c)
    return "".join(out)


def random_seq(rng, n):
    kind = rng.random()
    if kind < 0.1:  # low complexity
        unit = "".join(rng.choice(BASES) for _ in range(rng.randint(1, 4)))
        return (unit * (n // len(unit) + 1))[:n]
    if kind < 0.2:  # biased composition
        w = [rng.random() + 0.01 for _ in BASES]
        return "".join(rng.choices(BASES, weights=w, k=n))
    return "".join(rng.choice(BASES) for _ in range(n))


def decorate(rng, s):
    """Adds lower case, IUPAC letters and N runs to a sequence."""
    s = list(s)
    if s and rng.random() < 0.3:
        a = rng.randrange(len(s))
        b = min(len(s), a + rng.randint(1, 200))
        for i in range(a, b):
            s[i] = s[i].lower()
    if s and rng.random() < 0.3:
        for _ in range(rng.randint(1, 5)):
            s[rng.randrange(len(s))] = rng.choice(IUPAC + IUPAC.lower())
    if s and rng.random() < 0.2:
        a = rng.randrange(len(s))
        b = min(len(s), a + rng.randint(1, 300))
        for i in range(a, b):
            s[i] = "N"
    return "".join(s)


def make_records(rng, pool, scale):
    """A list of (name, sequence) pairs; pool holds sequences to copy from; scale
    (0 to 1) shrinks the lengths for the seeds that hit almost every window."""
    recs = []
    for i in range(rng.choice([1, 1, 1, 2, 3, 5, 12])):
        r = rng.random()
        if r < 0.07:
            seq = ""  # empty record
        elif r < 0.15:
            seq = random_seq(rng, rng.randint(1, 20))  # tiny chunk
        elif pool and r < 0.55:
            src = rng.choice(pool)
            a = rng.randrange(max(1, len(src)))
            piece = src[a:a + rng.randint(20, 1500)]
            if rng.random() < 0.4:
                piece = revcomp(piece)
            piece = mutate(rng, piece, rng.choice([0, 0.02, 0.1, 0.3]))
            seq = random_seq(rng, rng.randint(0, 300)) + piece + random_seq(rng, rng.randint(0, 300))
        elif r < 0.65:  # repeat-rich: a few units copied with mutations, some reversed
            units = [random_seq(rng, rng.randint(30, 400)) for _ in range(rng.randint(1, 3))]
            parts = []
            for _ in range(rng.randint(3, 25)):
                u = rng.choice(units)
                if rng.random() < 0.3:
                    u = revcomp(u)
                parts.append(mutate(rng, u, rng.choice([0, 0.03, 0.1])))
                parts.append(random_seq(rng, rng.choice([0, 5, 40, 300])))
            seq = "".join(parts)
        else:
            seq = random_seq(rng, rng.randint(20, 3000))
            if rng.random() < 0.3 and len(seq) > 50:  # internal repeat
                a = rng.randrange(len(seq) - 40)
                rep = seq[a:a + rng.randint(20, 400)]
                if rng.random() < 0.5:
                    rep = revcomp(rep)
                seq += mutate(rng, rep, 0.05) + random_seq(rng, 50)
        if scale > 1 and seq:
            seq = "".join(mutate(rng, seq, 0.02) for _ in range(int(scale)))
        elif seq:
            seq = seq[:max(1, int(len(seq) * scale))]
        seq = decorate(rng, seq)
        pool.append(seq)
        if rng.random() < 0.05:
            name = "n" * rng.randint(1000, 20000)
        elif rng.random() < 0.05:
            name = ""
        else:
            name = "seq%d desc %d" % (i, rng.randint(0, 999))
        recs.append((name, seq))
    return recs


def render(rng, recs):
    eol = "\r\n" if rng.random() < 0.15 else "\n"
    width = rng.choice([60, 70, 80, 1, 7, 100000])
    lines = []
    if rng.random() < 0.05:
        lines.append("")  # blank line before the first header
    if rng.random() < 0.05:
        lines.append("ACGTACGTACGTACGTACGT")  # letters before any header
    for name, seq in recs:
        lines.append(rng.choice(">>>>>>#:") + name)
        for k in range(0, len(seq), width):
            lines.append(seq[k:k + width])
        if rng.random() < 0.05:
            lines.append("")
    text = eol.join(lines)
    if rng.random() < 0.8:
        text += eol
    data = text.encode()
    r = rng.random()
    if r < 0.03:  # stray bytes
        b = bytearray(data)
        for _ in range(rng.randint(1, 5)):
            if b:
                b[rng.randrange(len(b))] = rng.randrange(256)
        data = bytes(b)
    elif r < 0.05:
        data = b""
    elif r < 0.06:
        data = b">only a header\n>another\n"
    return data


def damage_gzip(rng, packed):
    """A compressed file cut short or with a wrong check value, which must be refused."""
    if rng.random() < 0.5:
        return packed[:rng.randint(0, max(0, len(packed) - 1))]
    b = bytearray(packed)
    if len(b) > 8:
        b[len(b) - 8] ^= 0x55
    return bytes(b)


def write_input(rng, d, name, pool, scale):
    data = render(rng, make_records(rng, pool, scale))
    if rng.random() < 0.15:
        path = os.path.join(d, name + ".fa.gz")
        packed = gzip.compress(data)
        if rng.random() < 0.1:
            packed = damage_gzip(rng, packed)
        with open(path, "wb") as f:
            f.write(packed)
    else:
        path = os.path.join(d, name + ".fa")
        with open(path, "wb") as f:
            f.write(data)
    return path


BITS = {"#": 2, "1": 2, "N": 2, "@": 1, "X": 1, "R": 1, "Y": 1, "S": 1, "W": 1, "M": 1, "K": 1}


def seed_weight(seed):
    return sum(BITS.get(c, 0) for c in seed)


def random_seed(rng):
    """A seed of at most 24 bits: heavier ones need key tables of gigabytes, which is
    their nature and not what this driver looks for."""
    while True:
        seed = draw_seed(rng)
        if seed_weight(seed) <= 24:
            return seed


def draw_seed(rng):
    r = rng.random()
    if r < 0.1:
        return rng.choice(["#", "@", "N", "1", "X", "R", "Y", "##", "#-#", "N-N"])
    if r < 0.2:  # long span, light weight
        return "#" + "-" * rng.randint(10, 60) + "#" + "-" * rng.randint(0, 30) + "#"
    n = rng.randint(3, 30)
    return "".join(rng.choice("###@@--_1XNRYSWMKnrysw") for _ in range(n))


def random_options(rng, d):
    opts = []

    def maybe(p, *args):
        if rng.random() < p:
            opts.extend(str(a) for a in args)

    maybe(0.8, "-d", rng.randint(0, 5))
    maybe(0.4, "-r", rng.randint(0, 2))
    maybe(0.3, "-s", rng.choice([rng.randint(0, 8) + 10 * rng.randint(0, 8), 0, 88, 70, 48, 58, 68]))
    maybe(0.15, "-S", rng.choice([0, 1, 2, 3, 7, 2147483647]))
    maybe(0.15, "-T", rng.choice([0, 1, 16, 1000, 2147483647]))
    maybe(0.1, "-O", rng.choice([1, 2, 10, 2147483647]))
    maybe(0.2, "-M", rng.randint(0, 4))
    maybe(0.2, "-C", rng.choice(["1", "2", "16", "5,-4", "1,-1,2", "5,-4,-3,-4", "-3,4", "0",
                                 "100000,-100000,-1,0", "0,0,0,0",
                                 ",".join(str(rng.randint(-10, 10)) for _ in range(16))]))
    maybe(0.2, "-G", rng.choice(["0,0", "-16,0", "0,-4", "-1,-1", "100000,100000",
                                 "-100000,-100000", "-2,-1", "10,-2"]))
    maybe(0.2, "-X", rng.choice([0, 1, 25, 100]))
    maybe(0.2, "-E", rng.choice(["1e-100", "1e10", "1e-5", "0.001", "10", "1e5"]))
    maybe(0.05, "-L", rng.choice(["1e-9,1e-9", "1e9,1e9", "0.2,0.1", "1,1e-9"]))
    maybe(0.2, "-e", rng.choice([0, 6, 1.5, 2.8, 5.99]))
    maybe(0.1, "-t", rng.choice([0, 1e100, 0.5, 1e-9]))
    maybe(0.15, "-c", rng.randint(1, 2))
    maybe(0.2, "-m", rng.choice([0, 1, 25, 50, 70, 99]))
    maybe(0.2, "-i", rng.choice([0, 1, 8, 50, 100]))
    maybe(0.2, "-a", rng.choice([1, 5, 50, 99]))
    maybe(0.15, "-W", rng.choice(["0,0", "64,64", "1000,10", "0,2147483647", "1,1",
                                  "2147483647,2147483647"]))
    maybe(0.2, "-w", rng.choice([0, 1, 1.5, 2, 16, 1e16, 0.5]))
    if rng.random() < 0.35:
        n = rng.choice([1, 1, 2, 3, 32])
        opts.extend(["-p", ",".join(random_seed(rng) for _ in range(n))])
    maybe(0.15, "-l")
    if rng.random() < 0.1:
        opts.extend(["-o", os.path.join(d, "out.txt")])
    return opts


CONSISTENCY = re.compile(r'^\* Warning : "[A-Za-z_]+\(\)( \d+)?" $', re.M)


def psl_fault(line):
    """Why a PSL line contradicts itself, or None: its counts, ranges and blocks must agree."""
    f = line.split("\t")
    if len(f) != 21:
        return "%d columns" % len(f)
    try:
        n = [int(x) for x in f[0:8]]
        q_size, q_start, q_end = int(f[10]), int(f[11]), int(f[12])
        t_size, t_start, t_end = int(f[14]), int(f[15]), int(f[16])
        count = int(f[17])
        lists = [[int(x) for x in col.rstrip(",").split(",")] if col else [] for col in f[18:21]]
    except ValueError:
        return "a column that is no number"
    sizes, q_starts, t_starts = lists
    if not (len(sizes) == len(q_starts) == len(t_starts) == count):
        return "block count %d against lists of %s" % (count, [len(x) for x in lists])
    if n[0] + n[1] != sum(sizes):
        return "matches + misMatches != sum of block sizes"
    if q_end - q_start != sum(sizes) + n[5] or t_end - t_start != sum(sizes) + n[7]:
        return "ranges disagree with the blocks and inserts"
    if not (0 <= q_start <= q_end <= q_size and 0 <= t_start <= t_end <= t_size):
        return "range outside its sequence"
    q0 = q_start if f[8] == "+" else q_size - q_end
    if q_starts[0] != q0 or t_starts[0] != t_start:
        return "first block does not start the alignment"
    for i in range(count - 1):
        if q_starts[i + 1] < q_starts[i] + sizes[i] or t_starts[i + 1] < t_starts[i] + sizes[i]:
            return "blocks overlap"
    if q_starts[-1] + sizes[-1] != q0 + q_end - q_start or t_starts[-1] + sizes[-1] != t_end:
        return "last block does not end the alignment"
    return None


def output_fault(opts, out, err):
    """Self-contradicting results: consistency warnings (states that well-built data never
    reaches) and PSL lines whose columns disagree."""
    m = CONSISTENCY.search(err)
    if m:
        return "consistency warning " + m.group(0).strip()
    modes = [opts[k + 1] for k in range(len(opts) - 1) if opts[k] == "-d"]
    if modes and modes[-1] == "5":  # the last -d wins
        for line in out.splitlines():
            if line and not line.startswith("track"):
                why = psl_fault(line)
                if why:
                    return "PSL line: " + why + ": " + line[:200]
    return None


def classify(proc_rc, err, timed_out):
    if timed_out:
        return "timeout"
    if "Sanitizer" in err or "runtime error:" in err:
        return "sanitizer"
    if proc_rc < 0:
        return "signal %d" % -proc_rc
    has_error = "* Error" in err
    if proc_rc != 0 and not has_error:
        return "non-zero exit %d without an error line" % proc_rc
    if proc_rc == 0 and has_error:
        return "exit 0 with an error line"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kivo")
    ap.add_argument("--cases", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--keep", default="fuzz_failures")
    ap.add_argument("--extra", default="", help="options appended to every case, e.g. '-d 5'")
    a = ap.parse_args()
    kivo = os.path.abspath(a.kivo)
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    flagged = 0
    statuses = {}
    errors = {}
    records = 0
    for case in range(a.cases):
        rng = random.Random(a.seed * 1000003 + case)
        d = tempfile.mkdtemp(prefix="kivo_fuzz_")
        pool = []
        opts = random_options(rng, d) + a.extra.split()
        seeds = opts[opts.index("-p") + 1].split(",") if "-p" in opts else ["###-#@-##@##"]
        light = min(seed_weight(x) for x in seeds)
        scale = 1.0 if light >= 10 else 0.15 if light >= 6 else 0.05
        if light >= 16 and rng.random() < 0.1:
            scale = 12.0  # past the 32768-position flush and the 16384-key index layout
        files = [write_input(rng, d, "first", pool, scale)]
        if rng.random() < 0.5:
            files.append(write_input(rng, d, "second", pool, scale))
        cmd = [kivo] + files + opts
        timed_out = False
        out = ""
        try:
            p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=a.timeout, env=env)
            rc, err = p.returncode, p.stderr.decode(errors="replace")
            out = p.stdout.decode(errors="replace")
            if "-o" in opts and rc == 0:
                target = opts[opts.index("-o") + 1]
                if os.path.exists(target):
                    with open(target, "rb") as f:
                        out = f.read().decode(errors="replace")
                else:
                    out, err = "", err + "\n* Warning : \"output_file_missing()\" \n"
            records += out.count("\n")
        except subprocess.TimeoutExpired as e:
            timed_out, rc = True, -1
            err = (e.stderr or b"").decode(errors="replace")
        verdict = classify(rc, err, timed_out) or (None if timed_out else output_fault(opts, out, err))
        statuses[rc] = statuses.get(rc, 0) + 1
        errline = next((l for l in err.splitlines() if l.startswith("* Error")), "")
        if errline:
            kind = errline.replace(d, "DIR")[:60]
            errors[kind] = errors.get(kind, 0) + 1
        if verdict:
            flagged += 1
            dest = os.path.join(a.keep, "case%d_seed%d" % (case, a.seed))
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(d, dest)
            with open(os.path.join(dest, "cmd.txt"), "w") as f:
                f.write(" ".join("'%s'" % c.replace(d, dest) for c in cmd) + "\n")
            with open(os.path.join(dest, "stderr.txt"), "w") as f:
                f.write(err)
            print("case %d: %s\n  %s\n  %s" % (case, verdict, " ".join(cmd[1:])[:300],
                                               err.strip().splitlines()[-1:] if err.strip() else ""),
                  flush=True)
        shutil.rmtree(d, ignore_errors=True)
    for kind, n in sorted(errors.items(), key=lambda x: -x[1]):
        print("  %4d  %s" % (n, kind))
    print("%d cases, %d flagged, exit statuses %s, %d result lines" % (a.cases, flagged, statuses, records))
    return 1 if flagged else 0


if __name__ == "__main__":
    sys.exit(main())
