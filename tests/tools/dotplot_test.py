"""kivo-dotplot on hand-written alignments: where the segments land in the picture, what
the filters keep, and the inputs it refuses.

The fixtures: first.fa holds A1 (header "A1 first record") and A2, 1000 letters each;
second.fa holds B (header "B<tab>second file"), 1000 letters. alignments.psl and
alignments.tsv give the same three alignments, written by hand in each format:

  F  forward  A1 100-400 / B 100-400  290 matches, 10 mismatches: 96.67 %, 300 columns
  R  reverse  A2 600-900 / B 100-400  232 matches, 58 mismatches, 10 + 10 inserted
                                      letters: 232 / 310 = 74.84 %, 310 columns
  S  forward  A1 700-750 / B 800-850  45 matches, 5 mismatches: 90 %, 50 columns

(0-based, end exclusive; F's e-value is 1e-100, R's 1e-50, S's 1e-5 in the tabular file.)
With A1 then A2 along x (2000 letters) and B along y, F rises from (100, 100) to
(400, 400) and R runs down from (1600, 400) to (1900, 100).
"""

import gzip
import importlib.machinery
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import matplotlib.image

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(SOURCE, "tools", "kivo-dotplot")
FIXTURES = os.path.join(HERE, "fixtures")
FIRST = os.path.join(FIXTURES, "first.fa")
SECOND = os.path.join(FIXTURES, "second.fa")
PSL = os.path.join(FIXTURES, "alignments.psl")
TABULAR = os.path.join(FIXTURES, "alignments.tsv")
SVG = "{http://www.w3.org/2000/svg}"


def load_tool():
    sys.dont_write_bytecode = True  # no cache beside the installed script
    loader = importlib.machinery.SourceFileLoader("kivo_dotplot", TOOL)
    spec = importlib.util.spec_from_loader("kivo_dotplot", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


tool = load_tool()


def run(*args, stdin=None):
    return subprocess.run([sys.executable, TOOL, *args], input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def contents(path):
    with open(path, "rb") as stream:
        return stream.read()


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


class Workdir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def gzipped(self, source, name):
        with open(source, "rb") as plain, gzip.open(self.path(name), "wb") as packed:
            packed.write(plain.read())
        return self.path(name)

    def draw(self, *args, stdin=None):
        result = run(*args, stdin=stdin)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stderr, b"")


class ReadingTest(unittest.TestCase):
    def test_psl_and_tabular_give_the_same_alignments(self):
        # Both files describe F, R and S (module docstring) in their own coordinates.
        expected = [
            ("A1_first_record", "B_second_file", 100, 400, 100, 400, False, 96.67, 300),
            ("A2", "B_second_file", 600, 900, 400, 100, True, 74.84, 310),
            ("A1_first_record", "B_second_file", 700, 750, 800, 850, False, 90.0, 50),
        ]
        for source, kind in ((PSL, "PSL"), (TABULAR, "tabular")):
            with self.subTest(kind):
                form, alignments = tool.read_alignments(source)
                self.assertEqual(form, kind)
                self.assertEqual([(a.qname, a.tname, a.x0, a.x1, a.y0, a.y1, a.reverse,
                                   round(a.identity, 2), a.length) for a in alignments],
                                 expected)


class PixelChecks(Workdir):
    """Colours read back at the pixels that the plot's fixed geometry gives a position."""
    WIDTH, HEIGHT, DPI = 5.0, 5.0, 150.0
    X_TOTAL, Y_TOTAL = 2000, 1000

    def pixel(self, x, y):
        # Every record is wider than an inch here: the names above the plot stand level.
        left, bottom, right, top = tool.axes_box(self.WIDTH, self.HEIGHT, level=True)
        column = (left + x / self.X_TOTAL * (right - left)) * self.DPI
        row = (self.HEIGHT - (bottom + y / self.Y_TOTAL * (top - bottom))) * self.DPI
        return int(row), int(column)

    def around(self, image, x, y, reach=2):
        row, column = self.pixel(x, y)
        return image[row - reach:row + reach + 1, column - reach:column + reach + 1, :3]

    def assertColourAt(self, image, x, y, colour):
        window = self.around(image, x, y)
        close = (abs(window - rgb(colour)).max(axis=2) < 0.1).any()
        self.assertTrue(close, "no %s near (%d, %d): %s" % (colour, x, y, window.tolist()))

    def assertBackgroundAt(self, image, x, y):
        window = self.around(image, x, y)
        self.assertTrue((window > 0.99).all(), "not blank near (%d, %d)" % (x, y))


class PixelsTest(PixelChecks):
    """Segments land where the geometry puts them, in their strand's colour."""

    def check_picture(self, image):
        self.assertEqual(image.shape[:2], (self.HEIGHT * self.DPI, self.WIDTH * self.DPI))
        for t in (0.25, 0.5, 0.75):
            self.assertColourAt(image, 100 + 300 * t, 100 + 300 * t, tool.FORWARD_COLOUR)
            self.assertColourAt(image, 1600 + 300 * t, 400 - 300 * t, tool.REVERSE_COLOUR)
        self.assertColourAt(image, 725, 825, tool.FORWARD_COLOUR)
        # Where R would be if it rose, and away from every segment.
        for x, y in ((1675, 175), (1825, 325), (250, 750), (1300, 700), (500, 300)):
            self.assertBackgroundAt(image, x, y)
        # The boundary between A1 and A2: a thin grey line, in no strand's colour.
        window = self.around(image, 1000, 650, reach=3)
        grey = (window.max(axis=2) - window.min(axis=2) < 0.05) & (window.max(axis=2) < 0.95)
        self.assertTrue(grey.any(), "no record boundary at x = 1000")

    def test_both_formats_draw_the_same_segments(self):
        size = ("--width", str(self.WIDTH), "--height", str(self.HEIGHT), "--dpi", str(self.DPI))
        tabular_gz = self.gzipped(TABULAR, "alignments.tsv.gz")
        first_gz = self.gzipped(FIRST, "first.fa.gz")
        cases = [
            ("PSL alone", (PSL,), None),
            ("PSL with its FASTA files", (PSL, "--first", FIRST, "--second", SECOND), None),
            ("tabular", (TABULAR, "--first", FIRST, "--second", SECOND), None),
            ("gzip tabular on standard input, gzip FASTA",
             ("-", "--first", first_gz, "--second", SECOND), contents(tabular_gz)),
        ]
        for name, args, stdin in cases:
            with self.subTest(name):
                out = self.path("plot.png")
                self.draw(*args, "-o", out, *size, stdin=stdin)
                self.check_picture(matplotlib.image.imread(out))


class SvgTest(Workdir):
    """One path per drawn alignment in each strand's group; the filters pick them."""

    def paths(self, *args):
        out = self.path("plot.svg")
        self.draw(*args, "-o", out)
        root = ET.parse(out).getroot()
        counts = []
        for gid in ("forward", "reverse"):
            groups = [g for g in root.iter(SVG + "g") if g.get("id") == gid]
            self.assertEqual(len(groups), 1, gid)
            counts.append(len(groups[0].findall(".//" + SVG + "path")))
        return tuple(counts)

    def test_filters(self):
        fasta = ("--first", FIRST, "--second", SECOND)
        cases = [
            # (input, options, forward paths, reverse paths)
            (PSL, (), 2, 1),
            (TABULAR, fasta, 2, 1),
            (PSL, ("--min-identity", "90"), 2, 0),
            (PSL, ("--min-identity", "90.01"), 1, 0),
            # R is 80 % of its aligned letters but 74.84 % of its columns.
            (PSL, ("--min-identity", "75"), 2, 0),
            (TABULAR, fasta + ("--min-identity", "74.8"), 2, 1),
            # Length counts columns: R's 300 letters on each side and 10 gap columns.
            (PSL, ("--min-length", "305"), 0, 1),
            (TABULAR, fasta + ("--min-length", "51"), 1, 1),
            (TABULAR, fasta + ("--max-evalue", "1e-20"), 1, 1),
            (TABULAR, fasta + ("--max-evalue", "1e-100"), 1, 0),
            (PSL, ("--min-identity", "100"), 0, 0),
        ]
        for source, options, forward, reverse in cases:
            with self.subTest(source=os.path.basename(source), options=options):
                self.assertEqual(self.paths(source, *options), (forward, reverse))

    def test_names_along_the_axes(self):
        root = self.svg_of(PSL, "--first", FIRST, "--second", SECOND)
        self.assertEqual(self.names(root, "first"), ["A1_first_record", "A2"])
        self.assertEqual(self.names(root, "second"), ["B_second_file"])

    def test_names_that_would_overlap_are_left_out(self):
        records = "".join(">contig_%d\n%s\n" % (i, "ACGT" * 5) for i in range(300))
        fasta = self.path("many.fa")
        with open(fasta, "w") as stream:
            stream.write(records)
        open(self.path("none.psl"), "w").close()
        root = self.svg_of(self.path("none.psl"), "--first", fasta, "--second", SECOND)
        placed = [g for g in root.iter(SVG + "g") if g.get("id", "").startswith("name-first-")]
        self.assertGreater(len(placed), 5)
        self.assertLess(len(placed), 300)
        # Rotated names stand side by side: their anchors (in points) a font size apart.
        anchors = sorted(float(re.match(r"translate\(([-\d.]+) ", g.find(SVG + "text")
                                        .get("transform")).group(1)) for g in placed)
        gaps = [b - a for a, b in zip(anchors, anchors[1:])]
        self.assertGreaterEqual(min(gaps), tool.NAME_FONT_SIZE, gaps)

    def svg_of(self, *args):
        out = self.path("names.svg")
        self.draw(*args, "-o", out)
        return ET.parse(out).getroot()

    @staticmethod
    def names(root, side):
        return sorted(g.find(SVG + "text").text for g in root.iter(SVG + "g")
                      if g.get("id", "").startswith("name-%s-" % side))


class SelfComparisonTest(PixelChecks):
    """The records of a self-comparison come in one order on both axes, so that the
    diagonal is one straight line, even when the first lines name them in another."""

    def test_diagonal(self):
        t = "\t"
        def line(strand, q, q_range, t_name, t_range):
            sizes = {"X": 1200, "Y": 800}
            span = q_range[1] - q_range[0]
            return t.join(map(str, [span, 0, 0, 0, 0, 0, 0, 0, strand, q, sizes[q],
                                    q_range[0], q_range[1], t_name, sizes[t_name],
                                    t_range[0], t_range[1], 1, "%d," % span,
                                    "%d," % q_range[0], "%d," % t_range[0]])) + "\n"
        psl = self.path("self.psl")
        with open(psl, "w") as stream:
            stream.write(line("+", "Y", (0, 100), "X", (0, 100)))
            stream.write(line("+", "X", (0, 100), "Y", (0, 100)))
            stream.write(line("+", "X", (0, 1200), "X", (0, 1200)))
            stream.write(line("+", "Y", (0, 800), "Y", (0, 800)))
        out = self.path("self.png")
        self.X_TOTAL = self.Y_TOTAL = 2000
        self.draw(psl, "-o", out, "--width", "5", "--height", "5", "--dpi", "150")
        image = matplotlib.image.imread(out)
        for position in (300, 900, 1500, 1800):
            self.assertColourAt(image, position, position, tool.FORWARD_COLOUR)
        self.assertBackgroundAt(image, 1500, 300)


class ImageFormatTest(Workdir):
    def test_format_follows_extension(self):
        for name, magic in (("p.png", b"\x89PNG"), ("p.svg", b"<?xml"), ("p.pdf", b"%PDF"),
                            ("P.PDF", b"%PDF")):
            with self.subTest(name):
                self.draw(PSL, "-o", self.path(name))
                with open(self.path(name), "rb") as stream:
                    self.assertEqual(stream.read(len(magic)), magic)

    def test_size(self):
        out = self.path("p.png")
        self.draw(PSL, "-o", out, "--width", "4", "--height", "3", "--dpi", "50")
        self.assertEqual(matplotlib.image.imread(out).shape[:2], (150, 200))


class FastaRecordsTest(Workdir):
    """Record names and sizes as kivo reads a FASTA file."""

    def test_records(self):
        cases = [
            (b">chr 1\tdesc\nAC GT*12\nnnRY\n", [("chr_1_desc", 8)]),
            (b">a\n>b\nACGT\n", [("b", 4)]),
            (b">a\nAC\n>b\n", [("a", 2)]),
            (b"GG\n>x\nACGT\n", [("x", 4)]),
            (b">a b\r\nAC\r\nGT\r\n#c\rTT\n:d\nA\n", [("a_b", 4), ("c", 2), ("d", 1)]),
            (b">" + b"n" * 1100 + b"\nA\n", [("n" * 1024, 1)]),
        ]
        for text, expected in cases:
            with self.subTest(text[:20]):
                with open(self.path("r.fa"), "wb") as stream:
                    stream.write(text)
                self.assertEqual(tool.fasta_records(self.path("r.fa")), expected)
                with gzip.open(self.path("r.fa.gz"), "wb") as stream:
                    stream.write(text)
                self.assertEqual(tool.fasta_records(self.path("r.fa.gz")), expected)

    def test_file_without_record_names(self):
        # No header, or letters followed by one empty record: one record named after the file.
        for text in (b"ACGT\nAC\n", b"ACGTAC\n>x\n"):
            with self.subTest(text):
                with open(self.path("plain.fa"), "wb") as stream:
                    stream.write(text)
                self.assertEqual(tool.fasta_records(self.path("plain.fa")),
                                 [(self.path("plain.fa"), 6)])


class ErrorsTest(Workdir):
    """Each bad input gives status 1, one line on standard error and no image."""

    def write(self, name, data):
        with open(self.path(name), "wb") as stream:
            stream.write(data)
        return self.path(name)

    def test_refused(self):
        psl = contents(PSL)
        tabular = contents(TABULAR)
        fields = psl.splitlines()[1].split(b"\t")
        beyond = b"\t".join(fields[:12] + [b"1200"] + fields[13:]) + b"\n"
        letter = b"\t".join(fields[:11] + [b"1x0"] + fields[12:]) + b"\n"
        tab_line = tabular.splitlines()[2].split(b"\t")
        tab_beyond = b"\t".join(tab_line[:7] + [b"1001"] + tab_line[8:]) + b"\n"
        fasta = ("--first", FIRST, "--second", SECOND)
        cases = [
            # (what, input bytes or a path, options, output name, words of the message)
            ("a FASTA file", FIRST, fasta, "p.png", "neither PSL"),
            ("BED-like lines", b"A1\t99\t400\t+\t99\t400\t500\t1e-100\t96.67\n", (), "p.png",
             "neither PSL"),
            ("PSL cut inside a line", psl[:-30], (), "p.png", "truncated"),
            ("PSL line without its last columns", b"\t".join(fields[:19]) + b"\n", (), "p.png",
             "tab-separated fields"),
            ("PSL block list cut after a comma", psl.replace(b"145,145,\t", b"145,\t"), (),
             "p.png", "blocks"),
            ("tabular line without its last column",
             tabular + b"\t".join(tab_line[:11]) + b"\n", fasta, "p.png", "truncated"),
            ("a letter in a number", letter, (), "p.png", "not an integer"),
            ("a position beyond its record", beyond, (), "p.png", "outside record"),
            ("a tabular position beyond its record", tab_beyond, fasta, "p.png", "beyond"),
            ("a record unknown in --first", tabular, ("--first", SECOND, "--second", SECOND),
             "p.png", "A1_first_record is not in"),
            ("a record unknown in --second", tabular, ("--first", FIRST, "--second", FIRST),
             "p.png", "B_second_file is not in"),
            ("a PSL record unknown in --second", psl, ("--first", FIRST, "--second", FIRST),
             "p.png", "B_second_file is not in"),
            ("tabular without its FASTA files", tabular, (), "p.png", "needs --first"),
            ("no alignment and no FASTA file", b"", (), "p.png", "no alignment"),
            ("a missing input", self.path("missing.psl"), (), "p.png", "cannot read"),
            ("a missing FASTA file", tabular, ("--first", self.path("missing.fa")), "p.png",
             "cannot read"),
            ("a cut gzip input", gzip.compress(psl)[:-40], (), "p.png", "unreadable"),
            ("an e-value filter on PSL", psl, ("--max-evalue", "1"), "p.png", "no e-value"),
            ("an unknown image format", psl, (), "p.jpg", "unknown image format"),
            ("an image in a missing folder", psl, (), "no/such/p.png", "cannot write"),
            ("a zero resolution", psl, ("--dpi", "0"), "p.png", "outside"),
        ]
        for what, source, options, output, words in cases:
            with self.subTest(what):
                with tempfile.TemporaryDirectory() as folder:
                    path = source
                    if isinstance(source, bytes):
                        path = os.path.join(folder, "input")
                        with open(path, "wb") as stream:
                            stream.write(source)
                    out = os.path.join(folder, "out", output)
                    os.mkdir(os.path.join(folder, "out"))
                    result = run(path, *options, "-o", out)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    lines = result.stderr.decode().splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith("kivo-dotplot: "), lines[0])
                    self.assertIn(words, lines[0])
                    self.assertEqual(os.listdir(os.path.join(folder, "out")), [])

    def test_earlier_image_kept(self):
        out = self.write("p.png", b"earlier image")
        result = run(self.write("cut.psl", contents(PSL)[:-5]), "-o", out)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(contents(out), b"earlier image")
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["cut.psl", "p.png"])


if __name__ == "__main__":
    unittest.main()
