// Runs the grouping end to end on grouping_first.fa (L + R, 1200 letters) against
// grouping_second.fa (L + I + R, 1230 letters; I an unrelated insertion of 30 letters that
// mismatches every letter the extensions could bring in: make_grouping_fixtures.py). The
// search finds L and R as two ungapped alignments of 600 identical letters, score
// 5 * 600 = 3000 each; the grouping joins them:
//   link score = 3000 + 3000 - 16 (open) - 0 (m = min(600 - 600, 630 - 600) = 0)
//                - 4 * 30 (shift from diagonal 0 to 30) = 5864.
// The joined alignment covers 1200 letters of the first file and 1230 of the second with
// one gap of 30 columns: identity 100 - 60 / 2460 * 100 = 97.56, length 2460 / 2 = 1230;
// its e-value exp(-0.177 * 5864) underflows to 0, its bit score (5864 * 0.177 + 1.82) /
// ln 2 is about 1502.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The report line of a counter of the forward strand (the reverse strand runs no pass).
std::string counter_line(const char* label, long forward) {
  char line[128];
  std::snprintf(line, sizeof line, "  # %-16s =   f:%10ld   r:%10ld   total:%10ld ", label, forward, 0L, forward);
  return line;
}

std::vector<std::string> report_counters(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(err))
    if (line.find("# grouping tests") != std::string::npos || line.find("# align. linked") != std::string::npos ||
        line.find("# align. postpros") != std::string::npos)
      out.push_back(line);
  return out;
}

// The e-value of a separate 600-letter piece depends on every digit of Lambda and K:
// such fields are masked.
std::string mask_evalue(const std::string& line) { return std::regex_replace(line, std::regex("Ev: \\S+"), "Ev: *"); }

const std::string kFirst = fixture("grouping_first.fa");
const std::string kSecond = fixture("grouping_second.fa");

TEST(GroupingEndToEnd, PiecesAroundAnInsertionAreJoined) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> positions;  // -d 0 lines, e-values masked
    long tests, linked, postpros;
  } cases[] = {
      // windows 64, 1024, 16384: both pieces, then the joined one twice; the second piece
      // examines two cells, the joined one re-entered after the merge one
      {{}, {"*(1-1200)(1-1230) Ev: * s: 1200/1230 f"}, 6, 1, 4},
      {{"-W", "64,64"}, {"*(1-1200)(1-1230) Ev: * s: 1200/1230 f"}, 4, 1, 2},
      {{"-w", "0"}, {"*(1-600)(1-600) Ev: * s: 600/600 f", "*(601-1200)(631-1230) Ev: * s: 600/600 f"}, 0, 0, 0},
      {{"-w", "1"}, {"*(1-600)(1-600) Ev: * s: 600/600 f", "*(601-1200)(631-1230) Ev: * s: 600/600 f"}, 0, 0, 0},
      // a minimum window above the maximum runs no sweep
      {{"-W", "100,99"}, {"*(1-600)(1-600) Ev: * s: 600/600 f", "*(601-1200)(631-1230) Ev: * s: 600/600 f"}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {kFirst, kSecond, "-r", "0", "-d", "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult r = run_kivo(args);
    const std::string name = c.options.empty() ? "defaults" : c.options[0] + " " + c.options[1];
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    std::vector<std::string> got;
    for (const std::string& line : lines_of(r.out)) got.push_back(mask_evalue(line));
    EXPECT_EQ(got, c.positions) << name;
    EXPECT_EQ(report_counters(r.err),
              (std::vector<std::string>{counter_line("grouping tests", c.tests), counter_line("align. linked", c.linked),
                                        counter_line("align. postpros", c.postpros)}))
        << name;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << name << "\n" << r.err;
  }
}

TEST(GroupingEndToEnd, JoinedAlignmentDescribesItself) {
  // the statistics of the joined alignment count the gap of the insertion: one opening,
  // 30 gap columns, no mismatch, in the tabular line and in the PSL counts and blocks alike
  const struct {
    const char* mode;
    std::string expected;
  } cases[] = {
      {"0", "*(1-1200)(1-1230) Ev: 0 s: 1200/1230 f\n"},
      {"2",
       "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, "
       "s. start, s. end, e-value, bit score\n"
       "first\tsecond\t97.56\t1230\t0\t1\t1\t1200\t1\t1230\t0\t1.5e+03\n"},
      {"5",
       "track name=\"first\" description=\"empty\"\n"
       "1200\t0\t0\t0\t0\t0\t1\t30\t+\tfirst\t1200\t0\t1200\tsecond\t1230\t0\t1230\t2\t600,600,\t0,600,\t0,630,\n"},
  };
  for (const auto& c : cases) {
    const CliResult r = run_kivo({kFirst, kSecond, "-r", "0", "-d", c.mode});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected) << "-d " << c.mode << "\n" << show_diff(c.expected, r.out);
  }
  // the pieces alone: no gap, full identity
  const CliResult apart = run_kivo({kFirst, kSecond, "-r", "0", "-d", "2", "-w", "0"});
  const std::vector<std::string> lines = lines_of(apart.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, lines[1].rfind('\t', lines[1].rfind('\t') - 1)),
            "first\tsecond\t100.00\t600\t0\t0\t1\t600\t1\t600");
  EXPECT_EQ(lines[2].substr(0, lines[2].rfind('\t', lines[2].rfind('\t') - 1)),
            "first\tsecond\t100.00\t600\t0\t0\t601\t1200\t631\t1230");
}

TEST(GroupingEndToEnd, AlignmentsOfDifferentChunksAreNeverJoined) {
  // the second file cut inside the insertion: L ends part1 (615 letters), R starts at
  // letter 16 of part2
  const CliResult r = run_kivo({kFirst, fixture("grouping_split.fa"), "-r", "0", "-d", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> got;
  for (const std::string& line : lines_of(r.out)) got.push_back(mask_evalue(line));
  EXPECT_EQ(got, (std::vector<std::string>{"*(1-600)(1-600) Ev: * s: 600/600 f", "*(601-1200)(16-615) Ev: * s: 600/600 f"}));
  // each chunk's run is swept alone, three windows each
  EXPECT_EQ(report_counters(r.err),
            (std::vector<std::string>{counter_line("grouping tests", 6), counter_line("align. linked", 0),
                                      counter_line("align. postpros", 6)}));
}

}  // namespace
