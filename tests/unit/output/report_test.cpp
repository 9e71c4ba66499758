/*
 * Checks the run report that goes to the error stream: the parameters, the score matrix and the
 * closing statistics, each compared as one exact string. The fixture starts from the default
 * settings and overwrites the global run data with fixed numbers; captured then runs one report
 * function, which takes no argument and reads those globals. Longer expected texts are joined from
 * pieces, so that two tests or two calls can share them.
 */
#include "output/report.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "control/feature.h"
#include "control/run_data.h"
#include "control/settings.h"

namespace {

class RunReport : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    reset_run_data();
    first_file.nbchunks = 3;
    first_file.size = 1000;
    first_file.chunksize = {600, 300, 100};
    second_file.nbchunks = 2;
    second_file.size = 50;
    for (int i = 0; i < 8; ++i) gv_base_freq[i] = 0.25;
    // Entries 0 to 3 belong to the first file and 4 to 7 to the second. The GC share is the plain
    // sum of the two middle entries, 0.1 + 0.2 = 30.00%, although the second four add up to only
    // 0.8 here.
    gv_base_freq[5] = 0.1;
    gv_base_freq[6] = 0.2;
    gp_lambda = 0.177582;
    gp_K = 0.162138;
    gv_rho = 135;
    gv_delta = 6;
  }
  void TearDown() override { reset_run_data(); }

  static std::string captured(void (*write)()) {
    ::testing::internal::CaptureStderr();
    write();
    return ::testing::internal::GetCapturedStderr();
  }
};

// Follows the file lines in both parameter tests and holds the default settings, so a changed
// default shows up here. In the matrix the transition cost -3 stands two columns away from the
// match.
const char* const kParameters =
    "* Parameters\n"
    "  seed[0]: pattern = \"###-#@-##@##\", weight = 18 bits, span = 12 bases\n"
    "  seed[1]: pattern = \"###--#-#--#-###\", weight = 18 bits, span = 15 bases\n"
    " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n"
    "\t 5,-4,-3,-4\n"
    "\t-4, 5,-4,-3\n"
    "\t-3,-4, 5,-4\n"
    "\t-4,-3,-4, 5\n"
    "  gap costs (open,extend) = -16,-4\n"
    "  x-drop cost = 25\n"
    "  mutation rate = 25%\n"
    "  indels rate = 8%\n"
    "  tolerance  = 5%\n";

// Concatenation by appending (keeps the compiler's overlap checks quiet).
std::string join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

const char* const kRule = "\n-------------------------------------------------------------------------------\n";

TEST_F(RunReport, ParametersOfOneFile) {
  gp_files = {"a.fa"};
  gp_nb_files = 1;
  EXPECT_EQ(captured(display_parameters),
            join({kRule, "  DNA file : \"a.fa\", 3 chunk(s), (overall size : 1000 bp, GC: 50.00%)\n", kParameters}));
}

TEST_F(RunReport, ParametersOfTwoFilesWithASelectedChunk) {
  gp_files = {"a.fa", "b.fa"};
  gp_nb_files = 2;
  // Counts from 1: chunk 2 is chunksize[1], hence 300 bp in place of the overall 1000.
  gp_selected_chunk = 2;
  EXPECT_EQ(captured(display_parameters),
            join({kRule, "  first DNA file : \"a.fa\", 3 chunk(s), selected chunk: 2 (size : 300 bp, GC: 50.00%)\n"
                         "  second DNA file : \"b.fa\"  2 chunk(s), (overall size : 50 bp,  GC: 30.00%)\n\n",
                  kParameters}));
}

TEST_F(RunReport, MatrixShowsTheCorrectedScores) {
  gv_score_matrix[0][0] = 7;
  // Only one of two mirrored cells changes and [2][1] keeps -4, so the expected text also fixes
  // that the first index selects the printed row.
  gv_score_matrix[1][2] = -6;
  gv_score_matrix[3][3] = 12;
  EXPECT_EQ(captured(display_score_matrix), "\t 7,-4,-3,-4\n\t-4, 5,-6,-3\n\t-3,-4, 5,-4\n\t-4,-3,-4,12\n");
}

// With no single hit on either strand the counters and CPU times are left out, and only the real
// time follows the statistical parameters.
TEST_F(RunReport, StatisticsWithoutSingleHits) {
  Feature f, r;
  f.nb_chains_built = 4;  // shown only with single hits
  forward_feature = &f;
  reverse_feature = &r;
  elapsed_seconds = 3;
  EXPECT_EQ(captured(display_statistics),
            "* Statistical parameters\n"
            "  lambda = 0.177582\n"
            "  K      = 0.162138\n"
            "  rho    = 135\n"
            "  delta  = 6\n"
            "  ----\n"
            "     real-time spent = 3s\n");
}

TEST_F(RunReport, CounterBlockAndTimeShares) {
  Feature f, r;
  f.nb_keys_removed = 1;
  f.nb_single_hits = 10;
  r.nb_single_hits = 5;
  f.nb_single_hit_tests = 2;
  r.nb_single_hit_exts = 3;
  f.nb_chains_built = 4;
  // Needs more than 32 bits and is wider than the ten-character column: the number is printed
  // whole and lengthens the line instead of being cut.
  r.nb_align_detected = 12345678901;
  f.nb_grouping_tests = 6;
  r.nb_align_linked = 7;
  f.nb_align_postpros = 8;
  // 4 s in all; each share is 100 * phase / (4e6 us + 1e-6), truncated: pre-proc 1 s
  // gives 24.99999... -> 24, chaining 2.5 s -> 62, align 0 -> 0, post-proc 0.5 s -> 12.
  f.cpu_preproc = 250000;
  r.cpu_preproc = 750000;
  f.cpu_chain = 2500000;
  r.cpu_postproc = 500000;
  forward_feature = &f;
  reverse_feature = &r;
  // The shares are taken from the sum of the CPU times, so an elapsed time of 0 does not disturb
  // them.
  elapsed_seconds = 0;
  const std::string block =
      "  ----\n"
      "  # keys removed     =   f:         1   r:         0   total:         1 \n"
      "  -\n"
      "  # single hit       =   f:        10   r:         5   total:        15 \n";
  // These two lines are missing with the default settings and appear once gp_hit_criterion is 1,
  // hence a piece of their own.
  const std::string tests_lines =
      "  # single hit tests =   f:         2   r:         0   total:         2 \n"
      "  # single hit ext.s =   f:         0   r:         3   total:         3 \n";
  // Stops before the chaining time, because the label of that line also changes with
  // gp_hit_criterion.
  const std::string rest =
      "  # chains built     =   f:         4   r:         0   total:         4 \n"
      "  # align. detected  =   f:         0   r:12345678901   total:12345678901 \n"
      "  -\n"
      "  # grouping tests   =   f:         6   r:         0   total:         6 \n"
      "  # align. linked    =   f:         0   r:         7   total:         7 \n"
      "  # align. postpros  =   f:         8   r:         0   total:         8 \n"
      "  ----\n"
      "  pre-proc. cpu-time =   f:     0.25s   r:     0.75s   total:     1.00s [24%]\n";
  const std::string head =
      "* Statistical parameters\n  lambda = 0.177582\n  K      = 0.162138\n  rho    = 135\n  delta  = 6\n";
  const std::string tail =
      "  align.    cpu-time =   f:     0.00s   r:     0.00s   total:     0.00s [0%]\n"
      "  post-pro. cpu-time =   f:     0.00s   r:     0.50s   total:     0.50s [12%]\n"
      "  ----\n"
      "     real-time spent = 0s\n";
  EXPECT_EQ(captured(display_statistics),
            head + block + rest +
                "  chain.    cpu-time =   f:     2.50s   r:     0.00s   total:     2.50s [62%]\n" + tail);
  gp_hit_criterion = 1;
  EXPECT_EQ(captured(display_statistics),
            head + block + tests_lines + rest +
                "  ch./hit.  cpu-time =   f:     2.50s   r:     0.00s   total:     2.50s [62%]\n" + tail);
}

}  // namespace
