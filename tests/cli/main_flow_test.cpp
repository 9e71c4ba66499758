// Runs end to end: the reader's messages, the chunk checks of the main flow, the progress
// texts of the strand passes and the run report. The fixtures (make_fixtures.py) hold no
// seed hit at all, so no alignment and no counter block appear; every base frequency is
// 0.25 except in gc_rich.fa (A 0.1, C 0.4, G 0.4, T 0.1).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

const std::string kDots80(80, '.');
const std::string kDots40(40, '.');

const char* const kSmallSeedHint = R"(Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)";

std::string warning_line(const std::string& text) { return "* Warning : \"" + text + "\" \n"; }
std::string error_line(const std::string& text) { return "* Error : \"" + text + "\" \n"; }

// The parts of the run report that the tests change.
struct Report {
  std::string files;  // the input-file lines
  std::string seeds = "  seed[0]: pattern = \"###-#@-##@##\", weight = 18 bits, span = 12 bases\n"
                      "  seed[1]: pattern = \"###--#-#--#-###\", weight = 18 bits, span = 15 bases\n";
  std::string costs = "5,-4,-3,-4";
  std::string matrix = "\t 5,-4,-3,-4\n\t-4, 5,-4,-3\n\t-3,-4, 5,-4\n\t-4,-3,-4, 5\n";
  std::string gaps = "-16,-4";
  std::string xdrop = "25";
  std::string rates = "  mutation rate = 25%\n  indels rate = 8%\n  tolerance  = 5%\n";
  std::string lambda = "0.177582";  // equal frequencies, default scheme
  std::string K = "0.162138";
  std::string rho = "135";
  std::string delta = "6";

  std::string text() const {
    return "\n-------------------------------------------------------------------------------\n" + files +
           "* Parameters\n" + seeds + " original substitution costs (match,mismatch,transition,other) = " + costs +
           "\n" + matrix + "  gap costs (open,extend) = " + gaps + "\n  x-drop cost = " + xdrop + "\n" + rates +
           "* Statistical parameters\n  lambda = " + lambda + "\n  K      = " + K + "\n  rho    = " + rho +
           "\n  delta  = " + delta + "\n  ----\n     real-time spent = <masked>\n";
  }
};

std::string one_file_line(const std::string& name, int64_t chunks, int64_t size, const char* gc = "50.00") {
  return "  DNA file : \"" + name + "\", " + std::to_string(chunks) + " chunk(s), (overall size : " +
         std::to_string(size) + " bp, GC: " + gc + "%)\n";
}

void expect_stderr(const CliResult& r, const std::string& expected, int status = 0) {
  EXPECT_EQ(r.status, status);
  const std::string actual = mask_times(r.err);
  EXPECT_EQ(actual, expected) << show_diff(expected, actual);
}

// The messages before the first line of progress dots (messages end with a newline, and
// the dots start a line of their own).
std::string before_dots(const std::string& err) {
  if (!err.empty() && err[0] == '.') return "";
  const size_t at = err.find("\n.");
  return at == std::string::npos ? err : err.substr(0, at + 1);
}

TEST(MainFlow, OneFileRunReport) {
  const std::string fa = fixture("one_chunk.fa");
  Report report;
  report.files = one_file_line(fa, 1, 120);
  expect_stderr(run_kivo({fa}), kDots80 + report.text());
  // A forward-only run prints its 80 dots in one pass and still reports both strands.
  expect_stderr(run_kivo({"-r", "0", fa}), kDots80 + report.text());
}

TEST(MainFlow, TwoFilesWithASelectedChunkWriteTheProgressTexts) {
  const std::string first = fixture("two_chunks.fa"), second = fixture("other.fa");
  Report report;
  report.files = "  first DNA file : \"" + first +
                 "\", 2 chunk(s), selected chunk: 1 (size : 100 bp, GC: 50.00%)\n"
                 "  second DNA file : \"" + second + "\"  1 chunk(s), (overall size : 140 bp,  GC: 50.00%)\n\n";
  const std::string steps =
      " filtering   ...  finished\n\n\n grouping   ....  finished\n sorting   .....  finished\n";
  expect_stderr(run_kivo({"-S", "1", first, second}), kDots40 + kDots40 + steps + report.text());
  // One strand pass only: the texts wait for a second pass that never comes.
  expect_stderr(run_kivo({"-S", "1", "-r", "1", first, second}), kDots80 + report.text());
  // Every chunk in turn: no progress texts.
  Report all = report;
  all.files = "  first DNA file : \"" + first +
              "\", 2 chunk(s), (overall size : 180 bp, GC: 50.00%)\n"
              "  second DNA file : \"" + second + "\"  1 chunk(s), (overall size : 140 bp,  GC: 50.00%)\n\n";
  expect_stderr(run_kivo({first, second}), kDots80 + all.text());
}

TEST(MainFlow, ReportShowsTheSettings) {
  const std::string fa = fixture("one_chunk.fa");
  Report report;
  report.files = "  DNA file : \"" + fa + "\", 1 chunk(s), selected chunk: 1 (size : 120 bp, GC: 50.00%)\n";
  report.seeds =
      "  seed[0]: pattern = \"##-#\", weight = 6 bits, span = 4 bases\n"
      "  seed[1]: pattern = \"#@#@###\", weight = 12 bits, span = 7 bases\n";
  report.costs = "2,-2,-2,-2";
  report.matrix = "\t 2,-2,-2,-2\n\t-2, 2,-2,-2\n\t-2,-2, 2,-2\n\t-2,-2,-2, 2\n";
  report.gaps = "-8,-2";
  report.xdrop = "7";
  report.rates = "  mutation rate = 0%\n  indels rate = 0%\n  tolerance  = 99%\n";
  report.lambda = "0.2";
  report.K = "0.1";
  // k = 6 / 2 = 3 with p = 1: rho = k + 1; no indel: delta = 0.
  report.rho = "4";
  report.delta = "0";
  const CliResult r = run_kivo({"-M", "0", "-C", "2", "-X", "7", "-m", "0", "-i", "0", "-a", "99", "-L", "0.2,0.1",
                                "-p", "#@#@###,##-#", "-c", "1", "-r", "0", "-S", "1", fa});
  // Seeds this light find hits, so only the parameter half of the report is compared.
  const std::string expected = report.text();
  const std::string parameters = expected.substr(0, expected.find("* Statistical parameters"));
  const size_t at = r.err.find("\n----");
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(at, parameters.size()), parameters) << show_diff(parameters, r.err.substr(at));
  EXPECT_NE(r.err.find("  lambda = 0.2\n  K      = 0.1\n  rho    = 4\n  delta  = 0\n"), std::string::npos);
}

TEST(MainFlow, CompositionCorrectionAndItsWarning) {
  const std::string fa = fixture("gc_rich.fa");
  Report report;
  report.files = one_file_line(fa, 1, 120, "80.00");
  report.matrix = "\t 7,-4,-3,-3\n\t-4, 3,-6,-3\n\t-3,-6, 3,-4\n\t-3,-3,-4, 7\n";
  report.lambda = "0.245853";
  report.K = "0.219023";
  const std::string modified = warning_line("substitution matrix was modified due to sequences composition bias");
  expect_stderr(run_kivo({fa}), modified + kDots80 + report.text());
  // Lambda and K given on the command line are kept; the correction still runs.
  Report given = report;
  given.lambda = "0.3";
  given.K = "0.2";
  expect_stderr(run_kivo({"-L", "0.3,0.2", fa}), modified + kDots80 + given.text());
  // Sixteen values are never corrected.
  Report full = report;
  full.costs = "5,-4,-3,-4";
  full.matrix = "\t 5,-4,-3,-4\n\t-4, 5,-4,-3\n\t-3,-4, 5,-4\n\t-4,-3,-4, 5\n";
  full.lambda = "0.3";
  full.K = "0.2";
  expect_stderr(run_kivo({"-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5", "-L", "0.3,0.2", fa}),
                kDots80 + full.text());
}

TEST(MainFlow, ChunkChecks) {
  TempDir dir;
  const std::string tiny = dir.write("tiny.fa", ">t\nACGTACGTACG\n");  // 11 letters
  const std::string ten = dir.write("ten.fa", ">t\nACGTACGTAC\n");
  const std::string pair = dir.write("pair.fa", ">a\nACGTACGTACGTACGT\n>b\nACGTA\n");
  const std::string first = fixture("one_chunk.fa");
  const std::string too_small_first =
      std::string("first file is too small to be indexed with the current seed(s). ") + kSmallSeedHint;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{tiny}, error_line(too_small_first)},
      {{"-S", "3", pair}, error_line("selected fasta chunk does not exist in the first file, please check your -S parameter")},
      {{"-S", "2", pair},
       error_line(std::string("first file selected chunk is too small to be indexed with the current seed(s). ") +
                  kSmallSeedHint)},
      {{first, tiny},
       error_line(std::string("second file is too small to be processed with the current seed(s). ") + kSmallSeedHint)},
      {{tiny, first}, error_line(too_small_first)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliResult r = run_kivo(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // A seed of span 10 accepts a chunk of 10 letters.
  const CliResult r = run_kivo({"-p", "##########", "-d", "0", ten});
  EXPECT_EQ(r.status, 0) << r.err;
}

// 32 seeds of 30 bits need 3 tables of 2^30 entries of 8 bytes each per strand, about
// 1.5 TB for both strands: the run stops with a clear error before it starts to fill them,
// instead of being killed by the system. A seed of 20 bits (25 MB per strand) still runs.
// Direct key tables (seeds up to 20 bits) take 2^weight entries whatever the sequence: 32
// such seeds on both strands need 2 x 32 x (3 x 2^20 + 1) x 8 bytes, 1536 MB, refused
// before any work on a machine with less memory.
TEST(MainFlow, RefusesKeyTablesLargerThanTheMachinesMemory) {
  const double pages = static_cast<double>(sysconf(_SC_PHYS_PAGES));
  const double need = 2.0 * 32 * (3.0 * 1048576.0 + 1.0) * 8.0;
  if (pages * static_cast<double>(sysconf(_SC_PAGESIZE)) >= need) GTEST_SKIP() << "this machine holds the tables";
  std::string seeds = "##########";
  for (int i = 1; i < 32; ++i) seeds += ",##########";
  const CliResult heavy = run_kivo({"-p", seeds, "-d", "0", fixture("one_chunk.fa")});
  EXPECT_EQ(heavy.status, 1);
  const std::string start = "* Error : \"the seed key tables would need 1536 MB of memory, more than the ";
  EXPECT_EQ(heavy.err.substr(0, start.size()), start) << heavy.err;
  const std::string end = " MB of this machine : please use lighter seeds (-p)\" \n";
  ASSERT_GE(heavy.err.size(), end.size());
  EXPECT_EQ(heavy.err.substr(heavy.err.size() - end.size()), end) << heavy.err;
  EXPECT_EQ(heavy.out, "");
}

// Heavier seeds index only the keys present: 32 seeds of 30 bits, whose direct tables
// would need 1.5 TB, run on a small record.
TEST(MainFlow, HeavySeedsRunInMemoryThatFollowsTheSequence) {
  std::string seeds = "###############";
  for (int i = 1; i < 32; ++i) seeds += ",###############";
  const CliResult heavy = run_kivo({"-p", seeds, "-d", "0", fixture("one_chunk.fa")});
  EXPECT_EQ(heavy.status, 0) << heavy.err;
  EXPECT_NE(heavy.err.find("weight = 30 bits"), std::string::npos) << heavy.err;
}

TEST(MainFlow, SmallChunkAndEnumerationWarnings) {
  TempDir dir;
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += ">c" + std::to_string(i) + "\nACGTTGCAACGTAC\n";
  const std::string many = dir.write("many.fa", eleven);
  const std::string with_small = dir.write("small.fa", ">a\nACGTTGCAACGTACCA\n>b\nACG\n");
  const std::string first = fixture("one_chunk.fa");
  const std::string slow = warning_line(
      "the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
  const std::string hint = "  reversing the order of the two files would help...\n";
  const std::string small_first = warning_line(
      std::string("first file contains small chunk(s) that is/(are) too small to be indexed with the current seed(s) "
                  "and will be ignored. ") + kSmallSeedHint);
  const std::string small_second = warning_line(
      std::string("second file contains small chunk(s) that is/(are) too small to be processed with the current "
                  "seed(s) and will be ignored. ") + kSmallSeedHint);
  struct Case {
    std::vector<std::string> args;
    std::string messages;
  };
  const Case cases[] = {
      {{many}, slow},                      // one file: no hint
      {{many, first}, slow + hint},        // the second file has fewer chunks
      {{"-S", "4", many, first}, ""},      // a selected chunk is not an enumeration
      {{with_small}, small_first},
      {{"-S", "1", with_small}, ""},       // the selected chunk is large enough
      {{first, with_small}, small_second},
      {{with_small, with_small}, small_first + small_second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const CliResult r = run_kivo(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(before_dots(r.err), c.messages);
  }
}

TEST(Reader, InputErrorsEndWithStatusOne) {
  TempDir dir;
  const std::string header = dir.write("header.fa", ">a\nAC>GT\n");
  const std::string crlf = dir.write("crlf.fa", ">a\r\nACGT\r\n  >b\r\n");
  const std::string empty = dir.write("empty.fa", "");
  const std::string headers_only = dir.write("headers.fa", ">a\n>b\n");
  struct Case {
    std::string file;
    std::string err;
  };
  const Case cases[] = {
      {header, "* Error : file \"" + header + "\" : invalid header char '>' on Unix line 2 (Windows line 1), column 3\n"},
      {crlf, "* Error : file \"" + crlf + "\" : invalid header char '>' on Unix line 5 (Windows line 3), column 3\n"},
      {empty, "* Error : empty file \"" + empty + "\"\n"},
      {headers_only, "* Error : empty file \"" + headers_only + "\"\n"},
      {dir.path(), "* Error : unable to open \"" + dir.path() + "\": errno = 21 \n"},  // a directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CliResult r = run_kivo({c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // The second file is read after the first is checked.
    const CliResult second = run_kivo({fixture("one_chunk.fa"), c.file});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, c.err);
  }
}

TEST(Reader, InvalidCharactersAreReportedOnceAndSkipped) {
  TempDir dir;
  // The fixture's sequence with digits and a star added: the same letters.
  std::string text = read_file(fixture("one_chunk.fa"));
  text.insert(text.find('\n') + 3, "1*1");
  text.insert(text.rfind('\n') - 2, "2");
  const std::string fa = dir.write("digits.fa", text);
  const CliResult r = run_kivo({fa});
  EXPECT_EQ(r.status, 0);
  const std::string tail = " (ignored and not reported anymore on this file)\n";
  EXPECT_EQ(before_dots(r.err),
            "* Warning : file \"" + fa + "\" : invalid character '1' (\"0x31\") on Unix line 2 (Windows line 1), column 3" +
                tail + "* Warning : file \"" + fa +
                "\" : invalid character '*' (\"0x2A\") on Unix line 2 (Windows line 1), column 4" + tail +
                "* Warning : file \"" + fa +
                "\" : invalid character '2' (\"0x32\") on Unix line 3 (Windows line 2), column 59" + tail);
  EXPECT_NE(r.err.find("(overall size : 120 bp, GC: 50.00%)"), std::string::npos);
}

TEST(Reader, CompressedFilesAndPipesReadLikePlainFiles) {
  TempDir dir;
  const std::string plain = fixture("one_chunk.fa");
  const std::string packed = dir.file("one_chunk.fa.gz");
  ASSERT_EQ(std::system(("gzip -c '" + plain + "' > '" + packed + "'").c_str()), 0);
  const std::string fifo = dir.file("pipe.fa");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer keeps the pipe fed while kivo checks it and then reads it once.
  const std::string feeder = "timeout 60 cat '" + plain + "' > '" + fifo + "' &";
  ASSERT_EQ(std::system(feeder.c_str()), 0);
  for (const std::string& name : {packed, fifo}) {
    SCOPED_TRACE(name);
    Report report;
    report.files = one_file_line(name, 1, 120);
    expect_stderr(run_kivo({name}), kDots80 + report.text());
  }
}

}  // namespace

namespace {

// The README's first command, on the shipped examples (sizes and GC content counted from
// the files themselves).
TEST(MainFlow, ReadmeExampleRuns) {
  const std::string lambda = example("lambda.fa"), kleb = example("kleb_a_excerpt.fa");
  const CliResult r = run_kivo({"-d", "2", lambda, kleb});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.out.empty());
  const std::string files = "  first DNA file : \"" + lambda +
                            "\", 1 chunk(s), (overall size : 48502 bp, GC: 49.86%)\n"
                            "  second DNA file : \"" + kleb +
                            "\"  2 chunk(s), (overall size : 97871 bp,  GC: 51.50%)\n\n* Parameters\n";
  EXPECT_NE(r.err.find(files), std::string::npos) << r.err;
}

}  // namespace

namespace {

// With -l the lower-case letters never enter a seed: a file holding one lower-case record
// twice finds no seed hit at all (the report has no counter block), while without -l the
// copies hit each other.
TEST(MainFlow, LowerCaseMasking) {
  TempDir dir;
  std::string record = read_file(fixture("one_chunk.fa"));
  record = record.substr(record.find('\n') + 1);
  for (char& c : record) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string fa = dir.write("twice.fa", ">a\n" + record + ">b\n" + record);
  const std::string no_counters = "  delta  = 6\n  ----\n     real-time spent";
  const CliResult masked = run_kivo({"-l", "-d", "0", fa});
  EXPECT_EQ(masked.status, 0);
  EXPECT_NE(masked.err.find(no_counters), std::string::npos) << masked.err;
  const CliResult unmasked = run_kivo({"-d", "0", fa});
  EXPECT_EQ(unmasked.status, 0);
  EXPECT_EQ(unmasked.err.find(no_counters), std::string::npos) << unmasked.err;
  EXPECT_NE(unmasked.err.find("  # single hit       =   f:"), std::string::npos);
}

}  // namespace
