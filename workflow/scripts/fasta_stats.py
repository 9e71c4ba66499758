#!/usr/bin/env python3
"""Records of a genome file as kivo reads them: names and letter counts.

    fasta_stats.py GENOME.fa[.gz] OUT.tsv

writes one line per record ("record<TAB>letters" under a header line). The workflow
needs these for two things: the record count decides which file of a pair kivo indexes
(every record of the first file is a pass), and the sizes are the denominators of the
aligned fractions. The names must be the ones kivo writes in its PSL, so that the
summary can check that each alignment belongs to the genome it is counted for.

This is a counter, not a validator: a file kivo refuses (a misplaced header character,
no letters at all) is counted here as well as it can be, and kivo's own error then fails
the pair that reads it.
"""
import gzip
import re
import sys

# The 32 letters kivo keeps; every other byte of a sequence line is ignored.
LETTERS = b"ACGTRYNUKWSMVHDBacgtrynukwsmvhdb"
NOT_LETTERS = bytes(b for b in range(256) if b not in LETTERS)
NAME_LIMIT = 1024
# kivo opens a record on any of these characters at the start of a line.
HEADER = re.compile(rb"^[>#:]([^\n]*)$", re.M)


def read_bytes(path):
    """Whole file, gunzipped when it starts with the gzip magic (as kivo decides)."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    # A lone carriage return ends a line too.
    return data.replace(b"\r", b"\n")


def count_letters(data):
    return len(data.translate(None, NOT_LETTERS))


def record_name(header):
    """kivo's record name: the header line after its first character, blanks as '_'."""
    name = header.replace(b" ", b"_").replace(b"\t", b"_")[:NAME_LIMIT]
    return name.decode("utf-8", "surrogateescape")


def records(path):
    """[(name, letters)] in file order, as kivo's chunks.

    Records without letters are dropped. A file whose records are all empty (or with no
    header at all) is one record named after the path as given, holding every letter of
    the file; letters before the first header otherwise belong to no record.
    """
    data = read_bytes(path)
    heads = list(HEADER.finditer(data))
    found = []
    for i, head in enumerate(heads):
        end = heads[i + 1].start() if i + 1 < len(heads) else len(data)
        letters = count_letters(data[head.end():end])
        if letters:
            found.append((record_name(head.group(1)), letters))
    if found:
        return found
    letters = count_letters(HEADER.sub(b"", data))
    return [(str(path), letters)] if letters else []


def write_table(path, table):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as out:
        out.write("record\tletters\n")
        for name, letters in table:
            out.write("%s\t%d\n" % (name, letters))


def read_table(path):
    """[(name, letters)] from a table written by write_table."""
    with open(path, encoding="utf-8", errors="surrogateescape") as handle:
        lines = handle.read().splitlines()
    if not lines or lines[0] != "record\tletters":
        raise ValueError("%s: not a record table (no 'record<TAB>letters' header)" % path)
    table = []
    for number, line in enumerate(lines[1:], start=2):
        name, sep, letters = line.rpartition("\t")
        if not sep or not letters.isdigit():
            raise ValueError("%s: line %d is not 'record<TAB>letters'" % (path, number))
        table.append((name, int(letters)))
    return table


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: fasta_stats.py GENOME.fa[.gz] OUT.tsv\n")
        return 1
    try:
        write_table(argv[2], records(argv[1]))
    except (OSError, EOFError, gzip.BadGzipFile) as error:
        sys.stderr.write("fasta_stats.py: %s: %s\n" % (argv[1], error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
