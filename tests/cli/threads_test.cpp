// The search on several threads gives the bytes of the one-thread run: the same results,
// and the same standard error once the report's times are masked (progress dots, -O
// messages and counters included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

// Runs kivo with KIVO_THREADS set to threads (unset when threads is nullptr).
CliResult run_with_threads(const char* threads, const std::vector<std::string>& args) {
  if (threads != nullptr)
    setenv("KIVO_THREADS", threads, 1);
  else
    unsetenv("KIVO_THREADS");
  CliResult r = run_kivo(args);
  unsetenv("KIVO_THREADS");
  return r;
}

// The records of a FASTA file cut into records of at most size letters (name_0, name_1,
// ...), so that small real sequences make files of many chunks.
std::string cut_records(const std::string& fasta, size_t size) {
  std::istringstream in(fasta);
  std::string line, name, letters, out;
  auto flush = [&] {
    for (size_t k = 0; k < letters.size(); k += size)
      out += ">" + name + "_" + std::to_string(k / size) + "\n" + letters.substr(k, size) + "\n";
    letters.clear();
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      flush();
      name = line.substr(1, line.find_first_of(" \t") - 1);
    } else {
      letters += line;
    }
  }
  flush();
  return out;
}

// The letters of a FASTA file as records of alternating lengths, long (more distinct seed
// keys than a sparse index holds) then short, each short one carrying a run of T: the index
// of a short record then follows a full-layout one, without the low-complexity marks, and
// its walk of the last key (all T) may stop on the last entry the long record left.
std::string long_and_short_records(const std::string& fasta) {
  std::istringstream in(fasta);
  std::string line, letters;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '>') letters += line;
  std::string out;
  const size_t lengths[2] = {30000, 1500};
  for (size_t at = 0, k = 0; at < letters.size(); at += lengths[k % 2], ++k) {
    std::string record = letters.substr(at, lengths[k % 2]);
    if (k % 2 == 1 && record.size() > 200) record.replace(100, 30, std::string(30, 'T'));
    out += ">r" + std::to_string(k) + "\n" + record + "\n";
  }
  return out;
}

// The letters of a FASTA file as many short records and one long record last: a thread
// starts the long one's passes long before the units around them, from guessed counters.
std::string short_records_then_a_long_one(const std::string& fasta) {
  std::istringstream in(fasta);
  std::string line, letters;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '>') letters += line;
  const size_t long_from = letters.size() * 3 / 5, short_length = 2000;
  std::string out;
  for (size_t at = 0; at < long_from; at += short_length)
    out += ">s" + std::to_string(at / short_length) + "\n" + letters.substr(at, std::min(short_length, long_from - at)) + "\n";
  return out + ">long\n" + letters.substr(long_from) + "\n";
}

// One record of more than a million letters (long enough for a pass on several threads to
// index its seeds side by side): pseudo-random letters around the letters of a FASTA file.
std::string one_long_record(const std::string& fasta) {
  std::istringstream in(fasta);
  std::string line, letters;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '>') letters += line;
  std::string random(1100000, 'A');
  uint32_t x = 12345;
  for (char& c : random) {
    x = x * 1664525u + 1013904223u;
    c = "ACGT"[x >> 30];
  }
  return ">long\n" + random.substr(0, 500000) + letters + random.substr(500000) + "\n";
}

// One record of 1.6 million letters made of copies of the letters of a FASTA file, each
// with a few letters changed and a stretch of pseudo-random letters after it: the scan of
// a second sequence that long is split between threads, in three parts against a short
// first sequence, and chains of the copies cross the splits wherever they fall.
std::string copies_in_one_record(const std::string& fasta) {
  std::istringstream in(fasta);
  std::string line, letters;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '>') letters += line;
  uint32_t x = 777;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  std::string out;
  while (out.size() < 1600000) {
    std::string copy = letters;
    for (char& c : copy)
      if (next() % 50 == 0) c = "ACGT"[next() % 4];
    out += copy;
    for (int k = 0; k < 7000; ++k) out += "ACGT"[next() % 4];
  }
  return ">copies\n" + out + "\n";
}

class ThreadCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    first = dir.write("first.fa", cut_records(read_file(example("kleb_a_excerpt.fa")), 8000));
    second = dir.write("second.fa",
                       cut_records(read_file(std::string(KIVO_SOURCE_DIR) + "/tests/clients/fixtures/kleb_b_excerpt.fa"),
                                   3000));
    mixed = dir.write("mixed.fa", long_and_short_records(read_file(example("kleb_a_excerpt.fa"))));
    long_last = dir.write("long_last.fa", short_records_then_a_long_one(read_file(example("kleb_a_excerpt.fa"))));
    genome = dir.write("genome.fa", one_long_record(read_file(example("kleb_a_excerpt.fa"))));
    const std::string copied = copies_in_one_record(read_file(example("lambda.fa")));
    copies = dir.write("copies.fa", copied);
    copy_records = dir.write("copy_records.fa", cut_records(copied, 30000));
    fewer_copy_records = dir.write("fewer_copy_records.fa", cut_records(copied.substr(0, 810000) + "\n", 30000));
  }
  TempDir dir;
  std::string first, second;  // 13 and 20 chunks
  std::string mixed;          // long and short records in turn
  std::string long_last;      // 30 short records, then a long one
  std::string genome;         // one record of 1.2 million letters
  std::string copies;         // one record of 1.6 million letters, copies of lambda
  std::string copy_records;   // the same in 54 records of at most 30,000 letters
  std::string fewer_copy_records;  // the first 27 of them
};

TEST_F(ThreadCounts, SameBytesAsTheOneThreadRun) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* must_show;  // a text the one-thread run writes, so that the case reaches what it is for
  };
  const std::string lambda = example("lambda.fa");
  const std::vector<Case> cases = {
      {"-O saturating after some passes of both strands", {"-O", "200", "-d", "2", first, second}, "-O limit reached"},
      {"-O saturating in the first passes", {"-O", "20", "-d", "3", first, second}, "-O limit reached"},
      {"forward strand only", {"-r", "0", "-O", "100", "-d", "2", first, second}, "-O limit reached"},
      {"reverse strand only", {"-r", "1", "-O", "100", "-d", "4", first, second}, "-O limit reached"},
      {"one-hit criterion", {"-c", "1", "-O", "150", "-d", "2", first, second}, "# single hit ext.s"},
      {"a selected chunk, with the progress texts", {"-S", "3", "-d", "2", first, second}, " filtering   ...  "},
      {"one file of one chunk", {"-d", "2", lambda}, "1 chunk(s)"},
      {"one file of one chunk, tandem distance", {"-T", "300", "-d", "0", lambda}, "1 chunk(s)"},
      {"one file of several chunks", {"-d", "5", first}, "13 chunk(s)"},
      {"no alignment", {"-e", "5.9", "-d", "2", first, second}, "# align. detected  =   f:         0"},
      {"drawn alignments, written on the helper threads", {"-d", "1", first, second}, "# align. detected"},
      {"PSL lines, at most -O of them", {"-O", "40", "-d", "5", first, second}, "-O limit reached"},
      {"long and short first-file records, the short ones with a run of T",
       {"-O", "200", "-d", "2", mixed, second},
       "7 chunk(s)"},
      {"a long first-file record after many short ones, -O saturating before it",
       {"-O", "300", "-d", "2", long_last, second},
       "31 chunk(s)"},
      {"a first-file record of a million letters, its seeds indexed side by side",
       {"-d", "3", genome, second},
       "1 chunk(s)"},
      {"wide bands (-m 50), their bridges on 32-bit cells", {"-m", "50", "-d", "2", first, second}, "delta  = 31"},
      // One strand: a single pass, which on 8 threads scans in three parts (its first
      // sequence is short); the scans of a file against itself below go in two.
      {"a second-file record of 1.6 million letters, its scan split between threads",
       {"-r", "0", "-d", "2", lambda, copies},
       "# align. detected"},
      {"the same with -O saturating in the later part of the split scan",
       {"-r", "1", "-O", "8000", "-d", "5", lambda, copies},
       "-O limit reached"},
      // One pass and many second-file records: the threads with nothing to do scan groups of
      // records from the end of the file while the pass's own thread scans from the front.
      {"second-file records scanned on the threads left idle by a single pass",
       {"-r", "0", "-d", "2", lambda, copy_records},
       "# align. detected"},
      {"the same with -O saturating in records scanned on other threads",
       {"-r", "1", "-O", "8000", "-d", "5", lambda, copy_records},
       "-O limit reached"},
      {"second-file records against a long first sequence, more of them waiting than the memory of record parts "
       "lets run at once",
       {"-r", "0", "-d", "2", genome, fewer_copy_records},
       "# align. detected"},
      {"one file of one chunk of a million letters, against itself", {"-r", "0", "-d", "3", copies}, "1 chunk(s)"},
      {"one file of one chunk of a million letters, against its reverse", {"-r", "1", "-d", "3", copies}, "1 chunk(s)"},
      {"heavy seeds, indexed by the keys present",
       {"-p", "#####-#@-##@####,####-#@-##@##@", "-O", "200", "-d", "2", mixed, second},
       "weight = 26 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliResult one = run_with_threads("1", c.args);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_NE(one.err.find(c.must_show), std::string::npos) << one.err;
    for (const char* threads : {"2", "3", "8"}) {
      SCOPED_TRACE(std::string("threads ") + threads);
      const CliResult many = run_with_threads(threads, c.args);
      EXPECT_EQ(many.status, one.status);
      EXPECT_TRUE(many.out == one.out) << show_diff(one.out, many.out);
      EXPECT_TRUE(mask_times(many.err) == mask_times(one.err)) << show_diff(mask_times(one.err), mask_times(many.err));
    }
  }
}

TEST_F(ThreadCounts, ResultsFileIsTheSameAtAnyThreadCount) {
  const std::string one_file = dir.file("one.txt"), many_file = dir.file("many.txt");
  const CliResult one = run_with_threads("1", {"-O", "200", "-d", "1", "-o", one_file, first, second});
  const CliResult many = run_with_threads("8", {"-O", "200", "-d", "1", "-o", many_file, first, second});
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(many.status, 0);
  EXPECT_FALSE(read_file(one_file).empty());
  EXPECT_TRUE(read_file(one_file) == read_file(many_file));
}

TEST_F(ThreadCounts, ThreadSetting) {
  const std::vector<std::string> args = {"-d", "2", first, second};
  for (const char* bad : {"0", "-1", "abc", "2x", " 2", "+3"}) {
    SCOPED_TRACE(bad);
    const CliResult r = run_with_threads(bad, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // one error line before any work: no warning, no progress dot, no report
    EXPECT_EQ(r.err, std::string("* Error : \"KIVO_THREADS=") + bad +
                         " : the number of threads must be a positive integer\" \n");
  }
  const CliResult unset = run_with_threads(nullptr, args);
  ASSERT_EQ(unset.status, 0);
  for (const char* good : {"", "1", "64"}) {
    SCOPED_TRACE(std::string("KIVO_THREADS=") + good);
    const CliResult r = run_with_threads(good, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == unset.out);
    EXPECT_EQ(mask_times(r.err), mask_times(unset.err));
  }
}

}  // namespace
