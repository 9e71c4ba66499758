#!/usr/bin/env python3
"""One line per pair of genomes from kivo's PSL files: how much of each genome lies
inside alignments and the identity of those alignments.

    summary.py [--min-identity PCT] -o summary.tsv
               --genome NAME RECORDS.tsv ... --pair NAME_A NAME_B PAIR.psl[.gz] ...

RECORDS.tsv are the tables of fasta_stats.py. A pair's first genome (the one kivo
indexed, its records in the q columns of the PSL) is the one with fewer records, the
one whose name sorts first on a tie: the rule of the workflow, in first_and_second.

Definitions, from the PSL columns of one alignment (kivo's -d 5):
  length   = matches + misMatches + qBaseInsert + tBaseInsert, the alignment's columns:
             letter against letter, plus one column per letter facing a gap. kivo's
             matches column counts every matching column, masked letters included, and
             its repMatches counts the masked letters of the query whatever they face,
             so repMatches is not added.
  identity = 100 * matches / length, the percent identity of kivo's tabular output.
An alignment is kept when its identity is at least min_identity (exact ratio, before
any rounding). max_evalue needs nothing here: kivo ran with -E max_evalue, so the PSL
holds only alignments at or below it.

Over the kept alignments of a pair:
  aligned_X  = letters of genome X inside at least one kept alignment: per record, the
               union of the half-open spans [qStart, qEnd) (first genome) or
               [tStart, tEnd) (second genome), forward-strand coordinates for both
               strands, so overlapping alignments count once; gaps inside an alignment
               count as aligned letters, as they lie between its ends;
  fraction_X = aligned_X / letters_X;
  identity   = sum(identity * length) / sum(length) = 100 * sum(matches) / sum(length),
               the length-weighted identity (NA when no alignment is kept).
"""
import argparse
import gzip
import sys

from fasta_stats import read_table

COLUMNS = ("genome_a", "genome_b", "first", "records_a", "records_b", "letters_a",
           "letters_b", "aligned_a", "aligned_b", "fraction_a", "fraction_b",
           "alignments", "alignment_length", "identity")


class SummaryError(Exception):
    pass


def first_and_second(name_a, records_a, name_b, records_b):
    """The pair in kivo's order: fewer records first, then the name that sorts first."""
    if (records_a, name_a) <= (records_b, name_b):
        return name_a, name_b
    return name_b, name_a


def open_text(path):
    with open(path, "rb") as probe:
        magic = probe.read(2)
    if magic == b"\x1f\x8b":
        return gzip.open(path, "rt", encoding="utf-8", errors="surrogateescape")
    return open(path, encoding="utf-8", errors="surrogateescape")


def psl_alignments(path):
    """(matches, length, qName, qSize, qStart, qEnd, tName, tSize, tStart, tEnd) per line."""
    with open_text(path) as handle:
        for number, line in enumerate(handle, start=1):
            line = line.rstrip("\n")
            if not line or line.startswith("track ") or line.startswith("#"):
                continue
            yield parse_psl_line(path, number, line)


def parse_psl_line(path, number, line):
    fields = line.split("\t")
    if len(fields) != 21:
        raise SummaryError("%s: line %d: %d tab-separated columns, a PSL line has 21"
                           % (path, number, len(fields)))
    try:
        counts = [int(fields[i]) for i in (0, 1, 5, 7, 10, 11, 12, 14, 15, 16)]
    except ValueError:
        raise SummaryError("%s: line %d: a count or position is not an integer"
                           % (path, number)) from None
    matches, mismatches, q_insert, t_insert, q_size, q_start, q_end, t_size, t_start, t_end = counts
    length = matches + mismatches + q_insert + t_insert
    if length <= 0 or not (0 <= q_start <= q_end <= q_size and 0 <= t_start <= t_end <= t_size):
        raise SummaryError("%s: line %d: inconsistent counts or positions" % (path, number))
    return (matches, length, fields[9], q_size, q_start, q_end,
            fields[13], t_size, t_start, t_end)


def union_length(spans):
    """Letters covered by half-open [start, end) spans, overlaps counted once."""
    total, reach = 0, None
    for start, end in sorted(spans):
        if reach is None or start > reach:
            total += end - start
            reach = end
        elif end > reach:
            total += end - reach
            reach = end
    return total


def covered_letters(spans_by_record):
    return sum(union_length(spans) for spans in spans_by_record.values())


def check_record(path, genome, records, name, size):
    if records.get(name) != size:
        raise SummaryError("%s: record %s of %d letters is not a record of genome %s"
                           % (path, name, size, genome))


def pair_figures(path, first, second, tables, min_identity):
    """Kept alignments, their length, matches and covered letters of first and second."""
    records = {genome: dict(tables[genome]) for genome in (first, second)}
    spans = {first: {}, second: {}}
    kept = length_sum = matches_sum = 0
    for (matches, length, q_name, q_size, q_start, q_end,
         t_name, t_size, t_start, t_end) in psl_alignments(path):
        check_record(path, first, records[first], q_name, q_size)
        check_record(path, second, records[second], t_name, t_size)
        if 100.0 * matches < min_identity * length:
            continue
        kept += 1
        length_sum += length
        matches_sum += matches
        spans[first].setdefault(q_name, []).append((q_start, q_end))
        spans[second].setdefault(t_name, []).append((t_start, t_end))
    covered = {genome: covered_letters(spans[genome]) for genome in (first, second)}
    return kept, length_sum, matches_sum, covered


def summary_line(name_a, name_b, path, tables, min_identity):
    name_a, name_b = sorted((name_a, name_b))
    count_a, count_b = len(tables[name_a]), len(tables[name_b])
    letters_a = sum(size for _, size in tables[name_a])
    letters_b = sum(size for _, size in tables[name_b])
    first, second = first_and_second(name_a, count_a, name_b, count_b)
    kept, length, matches, covered = pair_figures(path, first, second, tables, min_identity)
    identity = "%.4f" % (100.0 * matches / length) if length else "NA"
    return [name_a, name_b, first, count_a, count_b, letters_a, letters_b,
            covered[name_a], covered[name_b],
            "%.6f" % fraction(covered[name_a], letters_a),
            "%.6f" % fraction(covered[name_b], letters_b),
            kept, length, identity]


def fraction(part, whole):
    return part / whole if whole else 0.0


def write_summary(path, genomes, pairs, min_identity):
    """genomes: {name: records table path}; pairs: [(name_a, name_b, psl path)]."""
    tables = {name: read_table(table) for name, table in genomes.items()}
    for name, table in tables.items():
        if not table:
            raise SummaryError("genome %s has no letters" % name)
    lines = sorted(summary_line(a, b, psl, tables, min_identity) for a, b, psl in pairs)
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as out:
        out.write("\t".join(COLUMNS) + "\n")
        for line in lines:
            out.write("\t".join(str(value) for value in line) + "\n")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Summary table of kivo's PSL files, one line per pair.")
    parser.add_argument("-o", "--output", required=True, help="summary table to write")
    parser.add_argument("--min-identity", type=float, default=0.0,
                        help="keep the alignments of at least this percent identity")
    parser.add_argument("--genome", nargs=2, action="append", default=[],
                        metavar=("NAME", "RECORDS_TSV"))
    parser.add_argument("--pair", nargs=3, action="append", default=[],
                        metavar=("NAME_A", "NAME_B", "PSL"))
    return parser.parse_args(argv)


def main(argv):
    args = parse_arguments(argv)
    genomes = dict(args.genome)
    try:
        for name_a, name_b, _ in args.pair:
            for name in (name_a, name_b):
                if name not in genomes:
                    raise SummaryError("pair %s %s: no --genome %s" % (name_a, name_b, name))
        write_summary(args.output, genomes, args.pair, args.min_identity)
    except (SummaryError, ValueError, OSError, EOFError, gzip.BadGzipFile) as error:
        sys.stderr.write("summary.py: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
