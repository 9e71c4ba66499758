#!/usr/bin/env python3
"""The workflow's scripts on hand-made files: record tables as kivo reads FASTA, the pair
order, and the summary figures (union of overlapping spans, length-weighted identity,
the min_identity filter), every expected figure worked out by hand below.

    python3 scripts_test.py [SOURCE_DIR]
"""
import gzip
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.dont_write_bytecode = True  # leaves no __pycache__ in the source tree
sys.path.insert(0, os.path.join(SOURCE, "workflow", "scripts"))
import fasta_stats  # noqa: E402
import genomes  # noqa: E402
import summary  # noqa: E402

SUMMARY = os.path.join(SOURCE, "workflow", "scripts", "summary.py")


def psl(matches, mismatches, q_insert, t_insert, strand, q, q_size, q_start, q_end,
        t, t_size, t_start, t_end):
    """A PSL line; the summary reads neither the block lists nor the insert counts."""
    return "\t".join(map(str, [matches, mismatches, 0, 0, 1 if q_insert else 0, q_insert,
                               1 if t_insert else 0, t_insert, strand, q, q_size, q_start,
                               q_end, t, t_size, t_start, t_end, 1, "%d," % (q_end - q_start),
                               "%d," % q_start, "%d," % t_start])) + "\n"


class RecordTables(unittest.TestCase):
    # (file content, records as kivo makes them; None stands for the file's own path)
    CASES = [
        (b"ACGT\nAC\n", [(None, 6)]),                           # no header: one record
        (b">a\n>b\nACGT\n", [("b", 4)]),                        # empty record dropped
        (b">a\nAC\n>b\n", [("a", 2)]),                          # empty last record dropped
        (b"GG\n>x\nACGT\n", [("x", 4)]),                        # letters before the header
        (b"GG\n>x\n", [(None, 2)]),                             # only an empty record
        (b">chr 1\tdesc\nacgu NN\r\n>two\r\nRYKM12*\r\n",        # blanks in names, CRLF,
         [("chr_1_desc", 6), ("two", 4)]),                      # digits and '*' ignored
        (b"#one\nAC\n:two\nGT\n", [("one", 2), ("two", 2)]),    # the other header characters
        (b">" + b"n" * 1500 + b"\nA\n", [("n" * 1024, 1)]),     # names cut to 1024
        (b">a\n>b\n", []),                                      # no letters (kivo refuses)
    ]

    def test_cases(self):
        with tempfile.TemporaryDirectory() as work:
            for number, (content, expected) in enumerate(self.CASES):
                for packed in (False, True):
                    path = os.path.join(work, "case%d.fa%s" % (number, ".gz" if packed else ""))
                    with open(path, "wb") as out:
                        out.write(gzip.compress(content) if packed else content)
                    want = [(path if name is None else name, size) for name, size in expected]
                    with self.subTest(content=content, gzip=packed):
                        self.assertEqual(fasta_stats.records(path), want)
                        table = os.path.join(work, "table.tsv")
                        fasta_stats.write_table(table, fasta_stats.records(path))
                        self.assertEqual(fasta_stats.read_table(table), want)


class GenomeSetup(unittest.TestCase):
    def test_names(self):
        for path, name in [("d/x.fa", "x"), ("d/x.fasta.gz", "x"), ("d/x.FNA", "x"),
                           ("d/x.y.fa", "x.y"), ("d/x.txt", "x.txt")]:
            self.assertEqual(genomes.genome_name(path), name)

    def test_folder_takes_fasta_files_only(self):
        with tempfile.TemporaryDirectory() as work:
            for name in ("b.fa.gz", "a.fna", "c.fasta", "notes.txt", "a.fa.fai"):
                open(os.path.join(work, name), "w").close()
            found = genomes.named_genomes(genomes.genome_files(work))
            self.assertEqual(sorted(found), ["a", "b", "c"])
            self.assertEqual(sorted(genomes.pairs(found)), ["a__b", "a__c", "b__c"])

    def test_refused(self):
        with tempfile.TemporaryDirectory() as work:
            one, other = os.path.join(work, "x.fa"), os.path.join(work, "x.fa.gz")
            for path in (one, other):
                open(path, "w").close()
            cases = [
                lambda: genomes.named_genomes([one, other]),                 # same name
                lambda: genomes.named_genomes([one]),                        # one genome
                lambda: genomes.genome_files(""),                            # none given
                lambda: genomes.genome_files(os.path.join(work, "absent")),  # no folder
                lambda: genomes.genome_files([one, os.path.join(work, "absent.fa")]),
                lambda: genomes.pairs(["a", "a__b", "b__c", "c"]),          # a__b__c twice
                lambda: genomes.kivo_options("-l -d 2"),
                lambda: genomes.kivo_options("--Expectation 1e-5"),
                lambda: genomes.kivo_options("-o out.psl"),
                lambda: genomes.number({"max_evalue": "1e11"}, "max_evalue", 1e-100, 1e10),
                lambda: genomes.number({"min_identity": "high"}, "min_identity", 0, 100),
                lambda: genomes.positive_integer({"threads": 0}, "threads"),
            ]
            for number, case in enumerate(cases):
                with self.subTest(case=number):
                    self.assertRaises(genomes.ConfigError, case)
        # YAML and --config give "1e-5" as a string.
        self.assertEqual(genomes.number({"e": "1e-5"}, "e", 1e-100, 1e10), 1e-5)
        self.assertEqual(genomes.kivo_options("-l  -O 20000000"), ["-l", "-O", "20000000"])


class PairOrder(unittest.TestCase):
    def test_fewer_records_first_then_name(self):
        for args, expected in [(("b", 1, "a", 2), ("b", "a")), (("a", 2, "b", 1), ("b", "a")),
                               (("b", 3, "a", 3), ("a", "b")), (("a", 3, "b", 3), ("a", "b"))]:
            self.assertEqual(summary.first_and_second(*args), expected)


class Summary(unittest.TestCase):
    """Genomes ga (record a1, 100 letters), gb (b1 200, b2 50), gc (c1 80).

    Pair ga/gb: ga first (1 record against 2). Alignments (matches, mismatches,
    qBaseInsert, tBaseInsert -> length, identity) and spans on a1 / on gb:
      1: 28, 2, 0, 0 -> 30, 93.33%   a1 [10,40)  b1 [100,130)
      2: 27, 3, 0, 2 -> 32, 84.375%  a1 [30,60)  b1 [20,52)     (reverse strand)
      3:  5, 5, 0, 0 -> 10, 50%      a1 [70,80)  b2 [0,10)
      4: 10, 0, 0, 0 -> 10, 100%     a1 [55,65)  b2 [40,50)
      5:  6, 4, 0, 0 -> 10, 60%      a1 [5,15)   b2 [5,15)      (exactly at 60: kept)
    min_identity 60 keeps 1, 2, 4, 5:
      a1: [5,15) U [10,40) U [30,60) U [55,65) = [5,65) -> 60 letters, 60/100 = 0.6
      gb: b1 30 + 32 (disjoint) = 62, b2 [5,15) U [40,50) = 20 -> 82, 82/250 = 0.328
      identity 100 * (28 + 27 + 10 + 6) / (30 + 32 + 10 + 10) = 7100/82 = 86.58537
    min_identity 0 keeps all five:
      a1: [5,65) U [70,80) -> 70, 0.7; gb: b2 [0,10) U [5,15) U [40,50) = 25 -> 87, 0.348
      identity 100 * 76 / 92 = 82.60870
    Pair ga/gc: one record each, ga first by name. 40, 0 -> 100%, a1 [0,40), c1 [40,80):
      0.4 and 0.5 at either threshold.
    Pair gb/gc: gc first (1 record against 2) although gb sorts first. 5, 5 -> 50%,
      c1 [0,10), b1 [0,10): at 60 nothing is kept (identity NA); at 0, gb 10/250 = 0.04,
      gc 10/80 = 0.125.
    """
    HEADER = ("genome_a\tgenome_b\tfirst\trecords_a\trecords_b\tletters_a\tletters_b\t"
              "aligned_a\taligned_b\tfraction_a\tfraction_b\talignments\talignment_length\t"
              "identity\n")
    EXPECTED = {
        60: ["ga\tgb\tga\t1\t2\t100\t250\t60\t82\t0.600000\t0.328000\t4\t82\t86.5854\n",
             "ga\tgc\tga\t1\t1\t100\t80\t40\t40\t0.400000\t0.500000\t1\t40\t100.0000\n",
             "gb\tgc\tgc\t2\t1\t250\t80\t0\t0\t0.000000\t0.000000\t0\t0\tNA\n"],
        0: ["ga\tgb\tga\t1\t2\t100\t250\t70\t87\t0.700000\t0.348000\t5\t92\t82.6087\n",
            "ga\tgc\tga\t1\t1\t100\t80\t40\t40\t0.400000\t0.500000\t1\t40\t100.0000\n",
            "gb\tgc\tgc\t2\t1\t250\t80\t10\t10\t0.040000\t0.125000\t1\t10\t50.0000\n"],
    }
    FASTA = {"ga": ">a1\n" + "A" * 100 + "\n",
             "gb": ">b1\n" + "C" * 200 + "\n>b2\n" + "G" * 50 + "\n",
             "gc": ">c1\n" + "T" * 80 + "\n"}
    PSL = {
        "ga__gb": ['track name="a1" description="empty"\n',
                   psl(28, 2, 0, 0, "+", "a1", 100, 10, 40, "b1", 200, 100, 130),
                   psl(27, 3, 0, 2, "-", "a1", 100, 30, 60, "b1", 200, 20, 52),
                   psl(5, 5, 0, 0, "+", "a1", 100, 70, 80, "b2", 50, 0, 10),
                   psl(10, 0, 0, 0, "+", "a1", 100, 55, 65, "b2", 50, 40, 50),
                   psl(6, 4, 0, 0, "+", "a1", 100, 5, 15, "b2", 50, 5, 15)],
        "ga__gc": [psl(40, 0, 0, 0, "+", "a1", 100, 0, 40, "c1", 80, 40, 80)],
        "gb__gc": [psl(5, 5, 0, 0, "+", "c1", 80, 0, 10, "b1", 200, 0, 10)],
    }

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.dir = self.work.name
        self.arguments = []
        for name, text in self.FASTA.items():
            fasta = os.path.join(self.dir, name + ".fa")
            with open(fasta, "w") as out:
                out.write(text)
            table = os.path.join(self.dir, name + ".tsv")
            fasta_stats.write_table(table, fasta_stats.records(fasta))
            self.arguments += ["--genome", name, table]
        for pair, lines in self.PSL.items():
            self.write_psl(pair, lines)
            self.arguments += ["--pair"] + pair.split("__") + [self.psl_path(pair)]
        self.output = os.path.join(self.dir, "summary.tsv")

    def tearDown(self):
        self.work.cleanup()

    def psl_path(self, pair):
        return os.path.join(self.dir, pair + (".psl.gz" if pair == "ga__gb" else ".psl"))

    def write_psl(self, pair, lines):
        data = "".join(lines).encode()
        with open(self.psl_path(pair), "wb") as out:
            out.write(gzip.compress(data) if pair == "ga__gb" else data)

    def run_summary(self, *extra):
        return subprocess.run([sys.executable, SUMMARY, "-o", self.output] + self.arguments
                              + list(extra), capture_output=True, text=True)

    def test_figures(self):
        for threshold, lines in self.EXPECTED.items():
            with self.subTest(min_identity=threshold):
                result = self.run_summary("--min-identity", str(threshold))
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.output) as table:
                    self.assertEqual(table.read(), self.HEADER + "".join(lines))

    def test_bad_input(self):
        cases = [  # (pair, its PSL, words of the error line)
            ("ga__gc", [psl(40, 0, 0, 0, "+", "a1", 100, 0, 40, "c1", 80, 40, 80).rsplit("\t", 1)[0]
                        + "\n"], "21"),                                   # truncated line
            ("ga__gc", [psl(40, 0, 0, 0, "+", "c1", 80, 0, 40, "a1", 100, 40, 80)],
             "not a record of genome ga"),                                # order swapped
            ("ga__gc", [psl(40, 0, 0, 0, "+", "a1", 90, 0, 40, "c1", 80, 40, 80)],
             "not a record of genome ga"),                                # wrong size
            ("ga__gc", [psl(40, 0, 0, 0, "+", "a1", 100, 70, 40, "c1", 80, 40, 80)],
             "inconsistent"),                                             # start after end
            ("ga__gc", ["40\tx" + "\t0" * 19 + "\n"], "not an integer"),
        ]
        for pair, lines, words in cases:
            with self.subTest(words=words):
                self.write_psl(pair, lines)
                result = self.run_summary()
                self.assertEqual(result.returncode, 1)
                self.assertIn(words, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertFalse(os.path.exists(self.output))

    def test_pair_of_unknown_genome(self):
        result = self.run_summary("--pair", "ga", "gz", self.psl_path("ga__gc"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("no --genome gz", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
