// The result formats end to end: exact lines on an identical pair of sequences (forward and
// reverse), the record cap, the -o file, failed writes, and on real data the agreement of
// every format's coordinates and of the three column walks (drawing, statistics, PSL).
#include <gtest/gtest.h>

#include "expected_headers.h"
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

// 200 letters, 50 of each base (make_formats_fixtures.py), so the score matrix stays as it
// is: the whole pair aligns with score 200 x 5 = 1000. With Lambda 0.5 and K 0.25 (-L),
// m = n = 200: e-value 0.25 x 200 x 200 x e^-500 = 7.12458e-214, bit score
// (500 - ln 0.25) / ln 2 = 723.348.
const std::string kFirst = fixture("formats_first.fa");
const std::string kSame = fixture("formats_same.fa");
// Aligns with kFirst over its whole length too, but on the reverse strand (-r 1); its record is
// called second_rc in the outputs.
const std::string kReverse = fixture("formats_reverse.fa");
// Fixing both parameters on the command line makes e-values and bit scores computable by hand, so
// tests can compare them digit by digit.
const std::vector<std::string> kScores = {"-L", "0.5,0.25"};


// The real-data pair of the reader checks: alignments on both strands and several chunks.
std::vector<std::string> kleb(std::vector<std::string> options) {
  // The path starts at the source directory, so the tests do not depend on where they are run. The
  // files go after the options, and their order matters: kleb_a is the first file, whose positions
  // fill the query columns.
  const std::string dir = std::string(KIVO_SOURCE_DIR) + "/tests/clients/fixtures/";
  options.push_back(dir + "kleb_a_excerpt.fa");
  options.push_back(dir + "kleb_b_excerpt.fa");
  return options;
}

// The final newline adds no extra entry, but empty lines inside the text are kept: "a\n\nb\n"
// gives "a", "", "b". read_drawings counts on those empty lines to keep its step.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty fields between two tabs are kept, so column numbers stay right; an empty field after a
// last tab would be dropped.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

// The lines that are records (no header, no track line).
std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> out;
  // The emptiness test must come before l[0]. The search from position 0 backwards can match only
  // at the start of the line, so "track " further along does not exclude a record.
  for (const std::string& l : lines_of(text))
    if (!l.empty() && l[0] != '#' && l.rfind("track ", 0) != 0) out.push_back(l);
  return out;
}

// For runs that must succeed. A non-zero status marks the test as failed and shows the error
// output, but the result is still returned; tests that expect a failure call run_kivo directly.
CliResult run(std::vector<std::string> args) {
  CliResult r = run_kivo(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r;
}

TEST(FormatsEndToEnd, IdenticalPairGivesTheExactLinesOfEveryMode) {
  struct Case {
    std::string strand_option, second, mode, expected;
  };
  const std::string track = "track name=\"first\" description=\"empty\"\n";
  // The modes mark the reverse strand differently: -d 0 writes the first range high to low, -d 2
  // the second one, while -d 3, 4 and 5 keep both ascending and give a letter or sign. BED and PSL
  // starts count from 0, so 1-200 becomes 0 and 200.
  const Case cases[] = {
      {"0", kSame, "0", "*(1-200)(1-200) Ev: 7.12458e-214 s: 200/200 f\n"},
      {"0", kSame, "2",
       std::string(kBlastHeader) +
           "first\tsecond\t100.00\t200\t0\t0\t1\t200\t1\t200\t7.1e-214\t723\n"},
      {"0", kSame, "3",
       std::string(kLightHeader) + "1\t200\t1\t200\t200\t200\tf\t723.348\t7.12458e-214\n"},
      {"0", kSame, "4",
       std::string(kBedHeader) + track + "first\t0\t200\t+\t0\t200\t723\t7.1e-214\t100.00\n"},
      {"0", kSame, "5",
       track + "200\t0\t0\t0\t0\t0\t0\t0\t+\tfirst\t200\t0\t200\tsecond\t200\t0\t200\t1\t200,\t0,"
               "\t0,\n"},
      {"1", kReverse, "0", "*(200-1)(1-200) Ev: 7.12458e-214 s: 200/200 r\n"},
      {"1", kReverse, "2",
       std::string(kBlastHeader) +
           "first\tsecond_rc\t100.00\t200\t0\t0\t1\t200\t200\t1\t7.1e-214\t723\n"},
      {"1", kReverse, "3",
       std::string(kLightHeader) + "1\t200\t1\t200\t200\t200\tr\t723.348\t7.12458e-214\n"},
      {"1", kReverse, "4",
       std::string(kBedHeader) + track + "first\t0\t200\t-\t0\t200\t723\t7.1e-214\t100.00\n"},
      {"1", kReverse, "5",
       track + "200\t0\t0\t0\t0\t0\t0\t0\t-\tfirst\t200\t0\t200\tsecond_rc\t200\t0\t200\t1\t200,"
               "\t0,\t0,\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = kScores;
    args.insert(args.end(), {"-r", c.strand_option, "-d", c.mode, kFirst, c.second});
    const CliResult r = run(args);
    EXPECT_EQ(r.out, c.expected) << "-r " << c.strand_option << " -d " << c.mode << "\n"
                                 << show_diff(c.expected, r.out);
  }
}

TEST(FormatsEndToEnd, DrawnAlignmentStartsWithItsStatisticsLines) {
  std::vector<std::string> args = kScores;
  args.insert(args.end(), {"-r", "0", "-d", "1", kFirst, kSame});
  const std::vector<std::string> lines = lines_of(run(args).out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "*(1-200)(1-200) Ev: 7.12458e-214 s: 200/200 f");
  EXPECT_EQ(lines[1], "* \"first\" (200 bp) / \"second\" (200 bp)");
  EXPECT_EQ(lines[2], "* score = 1000 : bitscore = 723.35");
  EXPECT_EQ(
      lines[3].rfind("* mutations per triplet 0, 0, 0 (1.00e+00) | ts : 0 tv : 0 | entropy : ", 0),
      0u)
      << lines[3];
  // 200 columns: blocks of 80, 80 and 40, each of five lines and an empty one.
  ASSERT_EQ(lines.size(), 5u + 3 * 6);
  EXPECT_EQ(lines[6].size(), 80u);
  EXPECT_EQ(lines[12].size(), 80u);
  EXPECT_EQ(lines[18].size(), 40u);
  EXPECT_EQ(lines[7], std::string(80, '|'));
  EXPECT_EQ(lines[6], lines[8]);
}

TEST(FormatsEndToEnd, RecordCapWritesTheFirstRecordOnly) {
  struct Case {
    std::string mode;
    size_t lines;  // header, track line and record
  };
  // The count covers whatever precedes the first record: nothing in mode 0, a header in 2 and 3, a
  // header and a track line in 4, a track line in 5.
  for (const Case& c : {Case{"0", 1}, Case{"2", 2}, Case{"3", 2}, Case{"4", 3}, Case{"5", 2}}) {
    const CliResult all = run(kleb({"-d", c.mode}));
    const CliResult one = run(kleb({"-d", c.mode, "-O", "1"}));
    const std::vector<std::string> first = lines_of(all.out);
    // With a single record in the uncapped run, the cap would have nothing to cut and the
    // comparison would prove nothing.
    ASSERT_GT(records(all.out).size(), 1u);
    ASSERT_GE(first.size(), c.lines);
    EXPECT_EQ(one.out,
              [&] {
                std::string head;
                for (size_t k = 0; k < c.lines; ++k) head += first[k] + "\n";
                return head;
              }())
        << "-d " << c.mode;
  }
}

TEST(FormatsEndToEnd, EntropyThresholdFiltersTheAlignments) {
  // No alignment reaches the largest entropy, 6 bits; with 0 the entropy removes nothing.
  EXPECT_EQ(run(kleb({"-d", "2", "-e", "6"})).out, kBlastHeader);
  EXPECT_FALSE(records(run(kleb({"-d", "2", "-e", "0"})).out).empty());
}

TEST(FormatsEndToEnd, OutputFileReceivesExactlyWhatStandardOutputWould) {
  TempDir dir;
  for (const std::string mode : {"1", "2", "5"}) {
    // Written again in each round, so every mode meets an existing file with other content.
    const std::string path = dir.write("results.txt", "an earlier file that the run replaces\n");
    const CliResult to_stdout = run(kleb({"-d", mode}));
    const CliResult to_file = run(kleb({"-d", mode, "-o", path}));
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(read_file(path), to_stdout.out) << "-d " << mode;
    // Times differ from run to run, so they are masked before the reports are compared.
    EXPECT_EQ(mask_times(to_file.err), mask_times(to_stdout.err));
  }
}

TEST(FormatsEndToEnd, LaterOutputFileReplacesAnEarlierOneWithoutTouchingIt) {
  TempDir dir;
  const std::string earlier = dir.write("earlier.txt", "kept\n");
  const std::string later = dir.file("later.txt");
  run(kleb({"-d", "3", "-o", earlier, "-o", later}));
  EXPECT_EQ(read_file(earlier), "kept\n");
  EXPECT_EQ(read_file(later), run(kleb({"-d", "3"})).out);
}

TEST(FormatsEndToEnd, FailedRunLeavesTheOutputFileAlone) {
  TempDir dir;
  const std::string path = dir.write("results.txt", "kept\n");
  // The input does not exist, so the run has to fail before it opens the -o file for writing,
  // which would empty it.
  const CliResult r = run_kivo({"-o", path, dir.file("missing.fa")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(path), "kept\n");
}

TEST(FormatsEndToEnd, WriteFailureIsReported) {
  // Every write to /dev/full fails with "no space left on device", while opening it succeeds.
  for (const std::string mode : {"0", "1", "2", "5"}) {
    const CliResult r = run_kivo(kleb({"-d", mode, "-o", "/dev/full"}));
    EXPECT_EQ(r.status, 1) << "-d " << mode;
    EXPECT_NE(r.err.find("* Error : \"unable to write the results\" \n"), std::string::npos)
        << r.err;
  }
  // Standard output on a full device: the error shows at the final flush.
  TempDir dir;
  // Goes through the shell because standard output itself must be the full device. The single
  // quotes keep paths with spaces whole.
  std::string command = std::string("'") + KIVO_BINARY + "' -d 2";
  for (const std::string& a : kleb({})) command += " '" + a + "'";
  command += " >/dev/full 2>'" + dir.file("err.txt") + "'";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code: WEXITSTATUS has a meaning only after
  // WIFEXITED has held.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(read_file(dir.file("err.txt")).find("* Error : \"unable to write the results\" \n"),
            std::string::npos);
}

// One drawn alignment (-d 1), read back.
struct Drawn {
  std::string head;                         // the positions line
  long ts = 0, tv = 0;                      // from the statistics lines
  std::string letters1, symbols, letters2;  // the columns of every block, joined
};

std::vector<Drawn> read_drawings(const std::string& text) {
  std::vector<Drawn> out;
  const std::vector<std::string> lines = lines_of(text);
  size_t k = 0;
  while (k < lines.size()) {
    Drawn d;
    d.head = lines[k];
    long m[3];
    // The starred conversion skips the probability and is not counted, hence 5 and not 6. The
    // three triplet counts are read only to get past them.
    EXPECT_EQ(std::sscanf(lines.at(k + 3).c_str(),
                          "* mutations per triplet %ld, %ld, %ld (%*[^)]) | ts : %ld tv : %ld",
                          &m[0], &m[1], &m[2], &d.ts, &d.tv),
              5)
        << lines[k + 3];
    k += 5;  // four lines and the empty one
    // Each block takes six lines, and the next positions line ends the drawing. For 200 columns k
    // goes 5, 11, 17 and stops at 23, the end of the text.
    while (k + 4 < lines.size() && lines[k].rfind("*(", 0) != 0) {
      d.letters1 += lines.at(k + 1);
      d.symbols += lines.at(k + 2);
      d.letters2 += lines.at(k + 3);
      k += 6;
    }
    out.push_back(d);
  }
  return out;
}

TEST(FormatsEndToEnd, EveryFormatShowsTheSameAlignments) {
  const std::vector<std::string> positions = records(run(kleb({"-d", "0"})).out);
  const std::vector<std::string> blast = records(run(kleb({"-d", "2"})).out);
  const std::vector<std::string> light = records(run(kleb({"-d", "3"})).out);
  const std::vector<std::string> bed = records(run(kleb({"-d", "4"})).out);
  const std::vector<std::string> psl = records(run(kleb({"-d", "5"})).out);
  // Takes the raw output, since records() would remove the empty lines the reader steps over.
  const std::vector<Drawn> drawn = read_drawings(run(kleb({"-d", "1"})).out);
  ASSERT_GT(positions.size(), 2u);
  // Equal counts let index i stand for the same alignment in every format.
  for (const auto* v : {&blast, &light, &bed, &psl}) ASSERT_EQ(v->size(), positions.size());
  ASSERT_EQ(drawn.size(), positions.size());

  bool forward_seen = false, reverse_seen = false;
  for (size_t i = 0; i < positions.size(); ++i) {
    SCOPED_TRACE(positions[i]);
    long p1, p2, p3, p4, len1, len2;
    char strand;
    // The e-value is skipped by %*g, which leaves seven conversions.
    ASSERT_EQ(std::sscanf(positions[i].c_str(), "*(%ld-%ld)(%ld-%ld) Ev: %*g s: %ld/%ld %c", &p1,
                          &p2, &p3, &p4, &len1, &len2, &strand),
              7);
    const bool reverse = strand == 'r';
    (reverse ? reverse_seen : forward_seen) = true;
    // Forward-strand, 1-based first-file range; the positions line lists it high to low on
    // the reverse strand.
    const long q1 = reverse ? p2 : p1, q2 = reverse ? p1 : p2;
    EXPECT_EQ(q2 - q1 + 1, len1);
    EXPECT_EQ(p4 - p3 + 1, len2);

    const auto l = fields(light[i]);
    EXPECT_EQ(l[0] + " " + l[1] + " " + l[2] + " " + l[3] + " " + l[6],
              std::to_string(q1) + " " + std::to_string(q2) + " " + std::to_string(p3) + " " +
                  std::to_string(p4) + " " + strand);
    const auto b = fields(blast[i]);
    // On the reverse strand the tabular line swaps the second file's ends, not the first's.
    EXPECT_EQ(b[6] + " " + b[7] + " " + b[8] + " " + b[9],
              std::to_string(q1) + " " + std::to_string(q2) + " " +
                  (reverse ? std::to_string(p4) + " " + std::to_string(p3)
                           : std::to_string(p3) + " " + std::to_string(p4)));
    const auto e = fields(bed[i]);
    EXPECT_EQ(e[1] + " " + e[2] + " " + e[3] + " " + e[4] + " " + e[5],
              std::to_string(q1 - 1) + " " + std::to_string(q2) + " " + (reverse ? "-" : "+") +
                  " " + std::to_string(p3 - 1) + " " + std::to_string(p4));
    const auto p = fields(psl[i]);
    ASSERT_EQ(p.size(), 21u);
    EXPECT_EQ(p[8] + " " + p[11] + " " + p[12] + " " + p[15] + " " + p[16],
              std::string(reverse ? "-" : "+") + " " + std::to_string(q1 - 1) + " " +
                  std::to_string(q2) + " " + std::to_string(p3 - 1) + " " + std::to_string(p4));

    // The drawing, the statistics and the PSL blocks come from the same walk.
    const Drawn& d = drawn[i];
    EXPECT_EQ(d.head, positions[i]);
    ASSERT_EQ(d.letters1.size(), d.symbols.size());
    ASSERT_EQ(d.letters2.size(), d.symbols.size());
    long gaps1 = 0, gaps2 = 0, mismatches = 0;
    std::vector<long> runs;
    bool in_run = false;
    for (size_t c = 0; c < d.symbols.size(); ++c) {
      // A gap column must show a blank symbol, and no other column may.
      const bool gap = d.letters1[c] == '-' || d.letters2[c] == '-';
      EXPECT_EQ(gap, d.symbols[c] == ' ');
      gaps1 += d.letters2[c] == '-';
      gaps2 += d.letters1[c] == '-';
      mismatches += d.symbols[c] == ':' || d.symbols[c] == '.';
      // Collects the lengths of stretches without gaps: five columns with a gap in the third give
      // 2 and 2. A gap in either sequence ends the stretch.
      if (!gap) {
        if (!in_run) runs.push_back(0);
        ++runs.back();
      }
      in_run = !gap;
    }
    // Drawn letters include the dashes, so taking those off must give the length from the
    // positions line.
    EXPECT_EQ(static_cast<long>(d.letters1.size()) - gaps2, len1);
    EXPECT_EQ(static_cast<long>(d.letters2.size()) - gaps1, len2);
    EXPECT_EQ(mismatches, d.ts + d.tv);
    EXPECT_EQ(std::stol(p[1]), mismatches);
    EXPECT_EQ(std::stol(p[5]), gaps1);  // query letters facing gaps
    EXPECT_EQ(std::stol(p[7]), gaps2);
    std::string sizes;
    long aligned = 0;
    for (long r : runs) {
      sizes += std::to_string(r) + ",";
      aligned += r;
    }
    EXPECT_EQ(std::stol(p[0]) + std::stol(p[1]), aligned);  // matches + misMatches
    // PSL ends each size with a comma, the last too: "2,2,".
    EXPECT_EQ(p[18], sizes);
    EXPECT_EQ(std::stol(p[17]), static_cast<long>(runs.size()));
  }
  // Without alignments on both strands, one side of the strand-dependent checks above would never
  // have run.
  EXPECT_TRUE(forward_seen && reverse_seen);
}

}  // namespace
