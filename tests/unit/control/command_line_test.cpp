/*
 * Feeds argument lists to read_command_line and checks the global settings it leaves behind. Each
 * test starts from the defaults, but several parse calls within one test build on each other,
 * which is how replacement by a later option is tested. Options that end the program run in a
 * child process through death tests.
 */
#include "control/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/settings.h"
#include "output/sort.h"

namespace {

// The program name goes in before any pointer is taken, since an insertion may move the strings.
// args is a copy, so the pointers are writable and last until parse returns.
void parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kivo");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  read_command_line(static_cast<int>(args.size()), argv.data());
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { set_default_settings(); }
};

TEST_F(CommandLine, AppliesOptionsInOrder) {
  // -X and --Xdrop set the same value, so the later 40 wins. -l takes no argument, and the pairs
  // given to -W and --Lambda are split at the comma.
  parse({"-X", "30", "--Xdrop", "40", "-d", " +3xyz", "-l", "-r", "0", "-T", "0", "-S", "0", "-W", "10,20",
         "--Lambda", "0.2,0.1", "-E", "1e-5", "-w", "0", "-t", "1e100", "-e", "6", "-c", "1", "-m", "0", "-a", "99",
         "-i", "100", "-O", "7"});
  EXPECT_EQ(gp_xdrop, 40);
  EXPECT_EQ(gp_display, 3);  // leading blanks and a sign allowed, text after the digits ignored
  EXPECT_EQ(gp_lowercase, 1);
  EXPECT_EQ(gp_strands, 0);
  EXPECT_EQ(gp_tandem_distance, 0);
  EXPECT_EQ(gp_selected_chunk, 0);
  EXPECT_EQ(gp_window_min, 10);
  EXPECT_EQ(gp_window_max, 20);
  EXPECT_DOUBLE_EQ(gp_lambda, 0.2);
  EXPECT_DOUBLE_EQ(gp_K, 0.1);
  EXPECT_DOUBLE_EQ(gp_evalue, 1e-5);
  EXPECT_DOUBLE_EQ(gp_window_coef, 0.0);
  EXPECT_DOUBLE_EQ(gp_trim, 1e100);
  EXPECT_DOUBLE_EQ(gp_entropy, 6.0);
  EXPECT_EQ(gp_hit_criterion, 1);
  EXPECT_EQ(gp_mutation_rate, 0);
  EXPECT_EQ(gp_alpha, 99);
  EXPECT_EQ(gp_indel_rate, 100);
  EXPECT_EQ(gp_ungapped_limit, 7);
}

TEST_F(CommandLine, SortSetsItsCompanions) {
  const int64_t values[] = {0, 18, 40, 58, 70, 88};
  for (int64_t v : values) {
    // The tens digit selects the chunk order and the units digit the alignment order: 58 gives
    // chunk mode 5 and alignment key 8. A value below 10 has chunk digit 0.
    parse({"-s", std::to_string(v)});
    EXPECT_EQ(gp_sort, v);
    EXPECT_EQ(gp_sort_chunk_mode, v / 10);
    EXPECT_EQ(gp_sort_key, alignment_key_of_digit(v % 10));
    EXPECT_EQ(gp_sort_chunk_key, chunk_key_of_digit(v / 10));
  }
}

TEST_F(CommandLine, CostsSchemesAndGaps) {
  // A single cost of 3 also sets the mismatch costs to -3, replacing those of the scheme chosen
  // just before.
  parse({"-M", "0", "-C", "3", "-G", "-20,-3"});
  EXPECT_EQ(gp_matrix, 0);
  EXPECT_EQ(gp_costs[0], 3);
  EXPECT_EQ(gp_costs[3], -3);
  EXPECT_EQ(gp_gap_open, -20);
  EXPECT_EQ(gp_gap_extend, -3);
  parse({"--Costs", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"});
  EXPECT_EQ(gv_full_matrix, 1);
  // Sixteen values fill the matrix row by row, so row 3, column 0 is value 4 * 3 + 0 + 1 = 13.
  EXPECT_EQ(gv_score_matrix[3][0], 13);
  // Four costs switch back from the full matrix to the cost scheme.
  parse({"-C", "5,-4,-3,-4"});
  EXPECT_EQ(gv_full_matrix, 0);
}

TEST_F(CommandLine, SeedsOfALaterPatternReplaceTheEarlier) {
  ::testing::internal::CaptureStderr();
  // Three seeds are followed by two, so a count of 2 shows that the list is replaced and not
  // extended. The seed "--" asks for no letter and weighs 0 bits.
  parse({"-p", "#####,###,####", "--pattern", "##,--"});
  ::testing::internal::GetCapturedStderr();  // the second seed's position warnings
  ASSERT_EQ(gp_nb_motifs, 2);
  EXPECT_EQ(gp_motif[0], "##");
  EXPECT_EQ(gp_motif[1], "--");
  EXPECT_EQ(gv_motif_bitweight[1], 0);
}

TEST_F(CommandLine, FileNamesOfAnyLength) {
  const std::string dir = ::testing::TempDir();
  std::string name = dir;
  // Each component stays at about 200 letters, within the usual limit for one name, while the
  // whole path exceeds 2400.
  for (int i = 0; i < 12; ++i) name += "/" + std::string(200, static_cast<char>('a' + i));
  name += ".fa";
  ASSERT_EQ(std::system(("mkdir -p '" + name.substr(0, name.rfind('/')) + "'").c_str()), 0);
  std::ofstream(name) << ">a\nACGT\n";
  parse({name, name});
  EXPECT_EQ(gp_nb_files, 2);
  EXPECT_EQ(gp_files[1], name);
  std::filesystem::remove_all(dir + "/" + std::string(200, 'a'));
}

TEST_F(CommandLine, OutputFileIsCheckedButNeitherCreatedNorEmptied) {
  const std::string dir = ::testing::TempDir();
  const std::string fresh = dir + "/kivo_cl_fresh.txt", kept = dir + "/kivo_cl_kept.txt";
  // A file left by an earlier run would make the check that none was created fail.
  std::remove(fresh.c_str());
  std::ofstream(kept) << "old results\n";
  parse({"-o", kept, "-o", fresh});
  EXPECT_EQ(gp_output, fresh);
  EXPECT_NE(access(fresh.c_str(), F_OK), 0);
  std::ifstream in(kept);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "old results\n");
  std::remove(kept.c_str());
}

using CommandLineDeathTest = CommandLine;

TEST_F(CommandLineDeathTest, HelpAndVersionEndWithSuccess) {
  // The pattern is matched against standard error, so the version has to be written there. The
  // file some.fa is not created by the test; the exit comes with status 0 all the same.
  EXPECT_EXIT(parse({"-v", "some.fa"}), ::testing::ExitedWithCode(0), "^version 1\\.16\n$");
  EXPECT_EXIT(parse({"-X", "30", "--help"}), ::testing::ExitedWithCode(0), "Xdrop threshold score \\(default 30\\)");
}

}  // namespace
