// Two inputs a user gets wrong: a results file that is one of the inputs, and a file
// compressed in a format that is not read. Both end before any work with one error line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

TEST(InputMistakes, ResultsFileThatIsAnInputIsRefused) {
  TempDir dir;
  const std::string content = read_file(example("lambda.fa"));
  const std::string input = dir.write("a.fa", content);
  const std::string other = dir.write("b.fa", read_file(fixture("other.fa")));
  ASSERT_EQ(symlink("a.fa", dir.file("link.fa").c_str()), 0);
  ASSERT_EQ(link(input.c_str(), dir.file("hard.fa").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string output;  // as named by -o
    std::string input;   // as named on the command line
  };
  const std::vector<Case> cases = {
      {{"-o", "a.fa", "a.fa"}, "a.fa", "a.fa"},
      {{"-o", "./a.fa", "a.fa"}, "./a.fa", "a.fa"},
      {{"-o", "link.fa", "a.fa"}, "link.fa", "a.fa"},
      {{"-o", "hard.fa", "b.fa", "a.fa"}, "hard.fa", "a.fa"},
      {{"-o", "a.fa", "a.fa", "b.fa"}, "a.fa", "a.fa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " over " + c.input);
    const CliResult r = run_kivo(c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "* Error : \"the results file " + c.output + " (-o) is the input file " + c.input +
                         " : the results would replace it, please choose another results file\" \n");
    EXPECT_TRUE(read_file(input) == content);
  }
  // Another results file next to the inputs is written as usual.
  const CliResult fine = run_kivo({"-d", "0", "-o", "results.txt", "a.fa", "b.fa"}, dir.path());
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_TRUE(read_file(input) == content);
}

TEST(InputMistakes, OtherCompressedFormatsAreNamed) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;  // the format's first bytes, then anything
    std::string format;
    std::string reader;
  };
  const std::vector<Case> cases = {
      {"x.fa.bz2", std::string("BZh91AY&SY\x12\x34", 12), "bzip2", "bzcat"},
      {"x.fa.xz", std::string("\xFD" "7zXZ\x00\x00\x04", 9), "xz", "xzcat"},
      {"x.fa.zst", std::string("\x28\xB5\x2F\xFD\x24\x00", 6), "zstd", "zstdcat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string path = dir.write(c.name, c.bytes);
    const std::string expected = "* Error : file \"" + path + "\" : compressed with " + c.format +
                                 ", which is not read : decompress it first, for example with <(" + c.reader + " " +
                                 path + ")\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{path},
                                                 std::vector<std::string>{fixture("one_chunk.fa"), path}}) {
      const CliResult r = run_kivo(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, expected);
    }
  }
}

}  // namespace
